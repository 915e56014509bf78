#pragma once

#include <QDialog>
#include <QString>

class QKeyEvent;
class QLabel;

// The modeless About box: program title, version, author and contact lines.
// Created once and kept hidden between showings.

namespace q7 {

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* parent = nullptr);

  // The Version label reads "Version " + VersionText, replacing what it read.
  void SetVersionText(const QString& VersionText);

  // Escape and Enter hide the box; returns whether the key was one of them.
  bool FormKeyDown(int Key);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QLabel* FVersion;
};

}  // namespace q7
