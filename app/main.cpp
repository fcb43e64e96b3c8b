// The entry point of the window program.

#include "app/haupt_form.h"
#include "env/lang_utils.h"
#include "env/prog_paths.h"
#include "pictures/render_server.h"
#include "platform/file_writer.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>

namespace {

// For the documentation's screenshot: PICTAVO_SCREENSHOT=file.png saves the window as the
// X server shows it once the picture is painted, then closes the window.
void ScheduleScreenshot(pictavo::THauptForm& form) {
    const QString target = qEnvironmentVariable("PICTAVO_SCREENSHOT");
    if (target.isEmpty()) return;
    QTimer::singleShot(800, &form, [&form, target] {
        QPixmap shot;
        if (QScreen* screen = form.screen()) shot = screen->grabWindow(form.winId());
        if (shot.isNull()) shot = form.grab();
        shot.save(target);
        form.close();
    });
}

}  // namespace

int main(int argc, char* argv[]) {
    // Before Qt starts any thread.
    pictavo::StartRenderServer();
    pictavo::PrepareFileWrites();
    // The program's folder and name, and its arguments, are fixed before main() runs. The
    // window translator never touches fonts, so nothing needs excluding here.
    pictavo::InitTranslation(QStringLiteral("Ostrevo-Soft"), QString(), pictavo::StandardTranslationDomains());

    QApplication application(argc, argv);
    // Lets the desktop match the window with its desktop entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(PICTAVO_APP_ID));
    pictavo::THauptForm form(pictavo::ProgramArguments());
    form.show();
    ScheduleScreenshot(form);
    return application.exec();
}
