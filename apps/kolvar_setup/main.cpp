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
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "live_view.h"
#include "program_version.h"
#include "setup_window.h"

namespace {

struct Options {
  QCommandLineOption test{
      "test",
      "Open the first control's link (its serial device, when one is "
      "chosen) in run mode and show the scale's weight, units and status, "
      "again after each Apply."};
  QCommandLineOption screenshot{
      "screenshot",
      "Save a picture of the window to FILE once it shows (with --test, "
      "once the test shows its first outcome) and exit without saving.",
      "FILE"};
};

void Describe(QCommandLineParser& parser, const Options& options) {
  parser.setApplicationDescription(
      "Edits Kolvar controls saved in property files with the control's "
      "property pages; several files are edited as one selection, the pages "
      "showing the first. Beside them, the serial device the controls open "
      "is chosen from this machine's devices, typed, or left to the port "
      "number. A FILE that does not exist yet is a new control. Each file is "
      "saved in place, atomically, on OK and on Apply (Enter in any field "
      "presses OK).");
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addOption(options.test);
  parser.addOption(options.screenshot);
  parser.addPositionalArgument("FILE", "Property files of the controls.",
                               "FILE...");
}

void NameAFile() {
  std::fprintf(stderr,
               "kolvar-setup: name at least one property file, for example "
               "kolvar-setup scale.kvp (--help says more)\n");
}

// True when every option the parse did not know is one that QApplication
// takes for itself (-platform offscreen, -style Fusion, ...).
bool OnlyQtOptionsUnknown(const QCommandLineParser& parser) {
  static const QStringList kQtOptions = {"platform",
                                         "platformpluginpath",
                                         "platformtheme",
                                         "plugin",
                                         "qwindowgeometry",
                                         "qwindowicon",
                                         "qwindowtitle",
                                         "reverse",
                                         "session",
                                         "display",
                                         "geometry",
                                         "style",
                                         "stylesheet",
                                         "widgetcount",
                                         "qmljsdebugger",
                                         "nograb",
                                         "dograb",
                                         "sync",
                                         "name",
                                         "title",
                                         "visual"};
  const QStringList unknown = parser.unknownOptionNames();
  if (unknown.isEmpty()) return false;  // a missing value, say
  for (const QString& name : unknown) {
    if (!kQtOptions.contains(name)) return false;
  }
  return true;
}

// The help, the version and a missing FILE are text: they are given before
// the window system is reached, so that they work without a display (for
// help2man, or over ssh). Options of Qt's own (-platform ...) are left to
// QApplication, which removes them before the real parse.
void GiveTextOnly(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  QCommandLineParser parser;
  const Options options;
  Describe(parser, options);
  // As QApplication reads its own: -platform is one word, not -p -l ...
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const bool parsed = parser.parse(arguments);
  if (!parsed && !OnlyQtOptionsUnknown(parser)) {
    std::fprintf(stderr, "kolvar-setup: %s (--help says more)\n",
                 qUtf8Printable(parser.errorText()));
    std::exit(2);
  }
  const bool help = parser.isSet("help") || parser.isSet("help-all");
  if (!help && !parser.isSet("version")) {
    if (parsed && parser.positionalArguments().isEmpty()) {
      NameAFile();
      std::exit(2);
    }
    return;
  }
  QCoreApplication text(argc, argv);
  QCoreApplication::setApplicationName("kolvar-setup");
  QCoreApplication::setApplicationVersion(kolvar::app::kProgramVersion);
  if (help) parser.showHelp(0);
  parser.showVersion();
}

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

int main(int argc, char** argv) {
  GiveTextOnly(argc, argv);
  QApplication app(argc, argv);
  QApplication::setApplicationName("kolvar-setup");
  QApplication::setApplicationVersion(kolvar::app::kProgramVersion);
  QCommandLineParser parser;
  const Options options;
  Describe(parser, options);
  const QCommandLineOption& test = options.test;
  const QCommandLineOption& screenshot = options.screenshot;
  parser.process(app);

  std::vector<std::string> paths;
  for (const QString& path : parser.positionalArguments()) {
    paths.push_back(path.toStdString());
  }
  if (paths.empty()) {
    NameAFile();
    return 2;
  }
  const bool shooting = parser.isSet(screenshot);

  std::unique_ptr<kolvar::setup::SetupWindow> window;
  try {
    window =
        std::make_unique<kolvar::setup::SetupWindow>(paths, parser.isSet(test));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kolvar-setup: %s\n", e.what());
    if (!shooting) {
      QMessageBox::critical(nullptr, "Kolvar Setup", e.what());
    }
    return 2;
  }
  window->show();

  if (shooting) {
    const QString path = parser.value(screenshot);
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
    if (live == nullptr || live->Settled()) {
      shoot();
    } else {
      QObject::connect(live, &kolvar::setup::LiveView::SettledNow, window.get(),
                       shoot);
    }
  }
  const int status = app.exec();
  window.reset();
  return status;
}
