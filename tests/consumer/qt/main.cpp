// Shows an installed Kolvar's property sheet for a control on the Qt host,
// applies it and exits: 0 when the sheet has its four pages and the apply
// held. Run it offscreen (QT_QPA_PLATFORM=offscreen).
#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "kolvar/kolvar.h"
#include "kolvar/qt/property_page.h"
#include "kolvar/qt/property_sheet.h"
#include "kolvar/qt/qt_host.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  kolvar::QtHost host;
  host.SetUserMode(false);  // the sheet edits a control in design mode
  kolvar::Kolvar scale(host);
  scale.InitProperties();

  kolvar::PropertySheet sheet({&scale});
  sheet.show();
  QTimer::singleShot(0, &app, &QApplication::quit);
  app.exec();

  for (const kolvar::PropertyPage* page : sheet.pages()) {
    std::printf("page: %s\n", page->Caption().toUtf8().constData());
  }
  const bool applied = sheet.Apply();
  std::printf("applied: %s, settings %s\n", applied ? "yes" : "no",
              scale.Settings().c_str());
  const bool sound =
      sheet.pages().size() == 4 && applied && scale.Settings() == "9600,E,7,1";
  return sound ? 0 : 1;
}
