/*
 * Tests TAboutBox: its caption, fixed size and non-modal state, the font and placement of its four
 * named labels against their design rectangles, and that the version label is replaced rather than
 * appended to on each SetVersionText call. It also checks that Escape, Return and keypad Enter
 * hide the box while other keys leave it shown, both through real key clicks and through
 * FormKeyDown. GetExeVersion must equal the compiled-in major.minor.patch, and FormatFileVersion
 * must build the same three fields from two 32-bit file-version words.
 */
#include "ABOUT.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "GetExeVersionUnit.h"
#include "q7version.h"

namespace q7 {
namespace {

// Looks a label up by object name and returns null when none has that name, which the loop below
// asserts against.
QLabel* Label(const TAboutBox& box, const char* name) {
  return box.findChild<QLabel*>(QLatin1String(name));
}

TEST(AboutBox, CaptionSizeAndLabels) {
  TAboutBox box;
  EXPECT_EQ(box.windowTitle(), QStringLiteral("About"));
  EXPECT_EQ(box.size(), QSize(265, 180));
  EXPECT_FALSE(box.isModal());

  struct Expected {
    const char* name;
    QRect design;  // left, top, width, height
    int pixelSize;
    bool bold;
  };
  // Design rectangles are compared by top edge and centre only, because a label may be wider than
  // designed to fit its text.
  const std::vector<Expected> labels = {
      {"AboutLabel1", QRect(40, 24, 170, 24), 19, true},
      {"Version", QRect(88, 56, 76, 16), 14, false},
      {"AboutLabel2", QRect(48, 88, 156, 20), 16, false},
      {"AboutLabel3", QRect(40, 112, 173, 20), 16, false},
  };
  for (const auto& e : labels) {
    SCOPED_TRACE(e.name);
    const QLabel* label = Label(box, e.name);
    ASSERT_NE(label, nullptr);
    // The contact line names the homepage; a build without one leaves it out.
    const bool contact = std::string_view(e.name) == "AboutLabel3";
    // Only AboutLabel3 may be empty, and only when kHomepageUrl is an empty string.
    EXPECT_EQ(label->text().isEmpty(), contact && *kHomepageUrl == '\0');
    EXPECT_EQ(label->font().pixelSize(), e.pixelSize);
    EXPECT_EQ(label->font().bold(), e.bold);
    // At the designed top and centre, and never narrower than the text.
    const QRect g = label->geometry();
    EXPECT_EQ(g.top(), e.design.top());
    EXPECT_NEAR(g.center().x(), e.design.center().x(), 1);
    // Capped at 265 because a label cannot be wider than the box itself.
    EXPECT_GE(g.width(), std::min(label->sizeHint().width(), 265));
    EXPECT_GE(g.height(), e.design.height());
    // Every label must lie fully inside the 265 x 180 client area.
    EXPECT_TRUE(QRect(0, 0, 265, 180).contains(g));
  }
  EXPECT_EQ(Label(box, "AboutLabel1")->text(), QStringLiteral("q7 Audio Decoder"));
  // A box that has never had SetVersionText called shows the 0.0.0 placeholder.
  EXPECT_EQ(Label(box, "Version")->text(), QStringLiteral("Version 0.0.0"));
}

TEST(AboutBox, VersionLabelIsSetAnewEachTime) {
  TAboutBox box;
  // Setting the text twice catches text that accumulates, such as "Version Version ...".
  for (int i = 0; i < 2; ++i) {
    box.SetVersionText(GetExeVersion());
    EXPECT_EQ(Label(box, "Version")->text(), QStringLiteral("Version ") + GetExeVersion());
  }
  box.SetVersionText(QStringLiteral("2.10.0"));
  EXPECT_EQ(Label(box, "Version")->text(), QStringLiteral("Version 2.10.0"));
}

TEST(AboutBox, EscapeAndEnterHideItOtherKeysDoNot) {
  struct KeyCase {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool hides;
  };
  const std::vector<KeyCase> cases = {
      {Qt::Key_Escape, Qt::NoModifier, true},    {Qt::Key_Return, Qt::NoModifier, true},
      {Qt::Key_Enter, Qt::KeypadModifier, true}, {Qt::Key_A, Qt::NoModifier, false},
      {Qt::Key_Space, Qt::NoModifier, false},    {Qt::Key_F1, Qt::NoModifier, false},
      {Qt::Key_Tab, Qt::NoModifier, false},
  };
  TAboutBox box;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "key 0x" << std::hex << static_cast<int>(c.key));
    // Shown again for each key, so the outcome of one case cannot carry over into the next.
    box.show();
    ASSERT_TRUE(box.isVisible());
    QTest::keyClick(&box, c.key, c.modifiers);
    EXPECT_EQ(box.isVisible(), !c.hides);
  }
  // Showing again after hiding reuses the same box.
  box.show();
  EXPECT_TRUE(box.isVisible());
  // FormKeyDown reports whether it handled the key: true for Escape, which hides the box, and
  // false for Q.
  EXPECT_TRUE(box.FormKeyDown(Qt::Key_Escape));
  EXPECT_FALSE(box.isVisible());
  EXPECT_FALSE(box.FormKeyDown(Qt::Key_Q));
}

TEST(GetExeVersion, IsTheVersionTheBuildCompiledIn) {
  // Only three fields are compared; the tweak part of the version is not included.
  const QString expected = QStringLiteral("%1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(
      kVersionPatch);
  EXPECT_EQ(GetExeVersion(), expected);
  EXPECT_EQ(GetExeVersion(), GetExeVersion());
}

TEST(GetExeVersion, FormatsMajorMinorReleaseFromTheFileVersionWords) {
  struct Case {
    std::uint32_t ms;
    std::uint32_t ls;
    const char* text;
  };
  const std::vector<Case> cases = {
      {(2u << 16) | 10u, (0u << 16) | 7u, "2.10.0"},  // 2.10.0.7: the build number is dropped
      {(1u << 16) | 0u, (1u << 16) | 0u, "1.0.1"},
      {0u, 0u, "0.0.0"},
      {0xFFFFFFFFu, 0xFFFFFFFFu, "65535.65535.65535"},
      {(10u << 16) | 200u, (3000u << 16) | 1u, "10.200.3000"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFileVersion(c.ms, c.ls), c.text);
}

}  // namespace
}  // namespace q7
