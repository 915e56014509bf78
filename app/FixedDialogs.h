#pragma once

#include <QString>
#include <QUrl>
#include <utility>

#include "Main.h"

// Dialog answers for a window driven without a person (screenshot, bench):
// the file dialogs return fixed names, an overwrite is confirmed, messages
// and addresses go nowhere.

namespace q7 {

class TFixedDialogs final : public TDialogs {
 public:
  TFixedDialogs(QString In, QString Out) : FIn(std::move(In)), FOut(std::move(Out)) {}
  QString OpenFileName(QWidget*, const QString&, const QString&, const QString&) override {
    return FIn;
  }
  QString SaveFileName(QWidget*, const QString&, const QString&, const QString&) override {
    return FOut;
  }
  bool ConfirmOverwrite(QWidget*, const QString&, const QString&) override { return true; }
  void ShowMessage(QWidget*, const QString&, const QString&) override {}
  bool OpenUrl(const QUrl&) override { return true; }

 private:
  QString FIn, FOut;
};

}  // namespace q7
