// kolvar-setup FILE...: edits controls saved in property files with the
// control's property pages, and with --test tries the settings on the
// scale.
#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "live_view.h"
#include "setup_window.h"

namespace {

// The window as the screen shows it, into a PNG.
bool SaveScreenshot(QWidget& window, const QString& path) {
  // The screen's own picture is tried first. It is null when the window has no screen or the
  // platform does not allow the grab; the widget then draws itself into the pixmap instead.
  QPixmap shot;
  if (QScreen* screen = window.screen())
    shot = screen->grabWindow(window.winId());
  if (shot.isNull()) shot = window.grab();
  return shot.save(path, "PNG");
}

}  // namespace

// Exit status 2 means that no file was named or the window could not be built. A screenshot run
// ends with 0 or 1, by whether the picture was written.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("kolvar-setup");
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Edits Kolvar controls saved in property files with the control's "
      "property pages; several files are edited as one selection, the pages "
      "showing the first. A FILE that does not exist yet is a new control. "
      "Each file is saved in place, atomically, on OK and on Apply.");
  parser.addHelpOption();
  const QCommandLineOption test(
      "test",
      "Open the first control's link in run mode and show the scale's "
      "weight, units and status, again after each Apply.");
  const QCommandLineOption screenshot(
      "screenshot",
      "Save a picture of the window to FILE once it shows (with --test, "
      "once the test shows its first outcome) and exit without saving.",
      "FILE");
  parser.addOption(test);
  parser.addOption(screenshot);
  parser.addPositionalArgument("FILE", "Property files of the controls.",
                               "FILE...");
  // Ends the program itself on --help or an unknown option, so the code below sees only options
  // that parsed.
  parser.process(app);

  std::vector<std::string> paths;
  for (const QString& path : parser.positionalArguments()) {
    paths.push_back(path.toStdString());
  }
  if (paths.empty()) {
    std::fprintf(stderr,
                 "kolvar-setup: name at least one property file, for example "
                 "kolvar-setup scale.kvp (--help says more)\n");
    return 2;
  }
  const bool shooting = parser.isSet(screenshot);

  std::unique_ptr<kolvar::setup::SetupWindow> window;
  try {
    window =
        std::make_unique<kolvar::setup::SetupWindow>(paths, parser.isSet(test));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kolvar-setup: %s\n", e.what());
    // A message box would hold up a screenshot run until someone closed it; there the reason goes
    // to stderr alone.
    if (!shooting) {
      QMessageBox::critical(nullptr, "Kolvar Setup", e.what());
    }
    return 2;
  }
  window->show();

  if (shooting) {
    const QString path = parser.value(screenshot);
    // window is captured by reference, which holds because it outlives app.exec() below; path is
    // copied because it ends with this block. The window is also the timer's context, so no
    // picture is tried after it has gone.
    auto shoot = [&window, path] {
      // Let the last change paint before the picture is taken.
      QTimer::singleShot(200, window.get(), [&window, path] {
        const bool saved = SaveScreenshot(*window, path);
        if (!saved) {
          std::fprintf(stderr, "kolvar-setup: cannot write %s\n",
                       path.toLocal8Bit().constData());
        }
        QCoreApplication::exit(saved ? 0 : 1);
      });
    };
    kolvar::setup::LiveView* live = window->live_view();
    // Without a live view there is no outcome to wait for, and a view that has settled already
    // will not signal again: connecting then would leave the program running with no picture.
    // Otherwise the first SettledNow takes it.
    if (live == nullptr || live->Settled()) {
      shoot();
    } else {
      QObject::connect(live, &kolvar::setup::LiveView::SettledNow, window.get(),
                       shoot);
    }
  }
  const int status = app.exec();
  // The widgets must go while the QApplication still exists.
  window.reset();
  return status;
}
