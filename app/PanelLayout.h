#pragma once

#include <QHash>
#include <QRect>
#include <QSize>

class QWidget;

// Where the window's controls stand for the room the panel has. With the
// designed room or more every control keeps its designed place (the slot
// for a whole-file picture below them takes the extra height); with less, as
// on a small screen at a high scale, a compact arrangement keeps everything
// a decode needs in view: the rows close up, the two meter columns share the
// width, the listening and level controls each take one row, and the
// overview keeps a readable height below them (scrolled to where needed).

namespace q7 {

class TPanelLayout {
 public:
  static constexpr QSize kDesigned{930, 560};
  // The least room the compact arrangement needs.
  static constexpr QSize kCompact{600, 312};
  // In the compact arrangement the overview keeps at least this height below
  // the controls, enough for its time axis and dB marks; where the window
  // has less room (1280x800 at 200 %), the panel scrolls.
  static constexpr int kCompactOverview = 128;
  static constexpr QSize kCompactPanel{kCompact.width(), kCompact.height() + kCompactOverview + 4};

  // Remembers the designed place of every child of Panel as it stands now.
  void Capture(QWidget* Panel);
  // Places the children for Panel's current size.
  void Apply(QWidget* Panel) const;
  // The designed arrangement is kept while the overview below it has this
  // much height; with less the compact one gives the overview more.
  static constexpr int kOverviewLeast = 100;

  bool Compact(QSize Size) const {
    return Size.width() < kDesigned.width() ||
           Size.height() < kDesigned.height() + kOverviewLeast;
  }

 private:
  QHash<QWidget*, QRect> FDesign;
};

}  // namespace q7
