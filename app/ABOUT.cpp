#include "ABOUT.h"

#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>

#include <algorithm>

#include "q7version.h"

namespace q7 {

namespace {

constexpr int kBoxWidth = 265;
constexpr int kBoxHeight = 180;

// The homepage's host, the way people are told where to reach the team.
QString ContactText() {
  QString url = QString::fromUtf8(kHomepageUrl);
  for (const auto* scheme : {"https://", "http://"})
    if (url.startsWith(QLatin1String(scheme))) url.remove(0, QLatin1String(scheme).size());
  while (url.endsWith(QLatin1Char('/'))) url.chop(1);
  return url;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const int pixelSize,
                  const bool bold) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  QFont f = label->font();
  f.setPixelSize(pixelSize);
  f.setBold(bold);
  label->setFont(f);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

// Keeps the designed top and horizontal centre; widens the label where this
// system's font needs more room than the design gave, so no text is clipped.
void Place(QLabel* label, const int left, const int top, const int width, const int height) {
  const QSize hint = label->sizeHint();
  const int w = std::min(std::max(width, hint.width()), kBoxWidth);
  const int h = std::max(height, hint.height());
  const int centre = left + width / 2;
  const int x = std::clamp(centre - w / 2, 0, kBoxWidth - w);
  label->setGeometry(x, top, w, h);
}

}  // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QStringLiteral("About"));
  setModal(false);
  setFixedSize(kBoxWidth, kBoxHeight);
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);

  auto* title = MakeLabel(this, "AboutLabel1", QStringLiteral("q7 Audio Decoder"), 19, true);
  Place(title, 40, 24, 170, 24);
  FVersion = MakeLabel(this, "Version", QStringLiteral("Version 0.0.0"), 14, false);
  Place(FVersion, 88, 56, 76, 16);
  auto* author =
      MakeLabel(this, "AboutLabel2", QStringLiteral("by the q7 developers"), 16, false);
  Place(author, 48, 88, 156, 20);
  auto* contact = MakeLabel(this, "AboutLabel3", ContactText(), 16, false);
  Place(contact, 40, 112, 173, 20);
}

void TAboutBox::SetVersionText(const QString& VersionText) {
  FVersion->setText(QStringLiteral("Version ") + VersionText);
  Place(FVersion, 88, 56, 76, 16);
}

bool TAboutBox::FormKeyDown(const int Key) {
  if (Key != Qt::Key_Escape && Key != Qt::Key_Return && Key != Qt::Key_Enter) return false;
  hide();
  return true;
}

void TAboutBox::keyPressEvent(QKeyEvent* event) {
  // Other keys are not the dialog's business: no default button, no closing.
  if (FormKeyDown(event->key()))
    event->accept();
  else
    QWidget::keyPressEvent(event);
}

}  // namespace q7
