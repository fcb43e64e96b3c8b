/*
 * Drives the main window in tests without a display or a user. An environment registered with
 * GoogleTest owns the one QApplication, made before the first test and destroyed after the last.
 * FormTest gives each test its own temporary home and config folders and points HOME and
 * XDG_CONFIG_HOME at them before a form exists. TestForm stands in for the file dialogs: it
 * records what was asked and hands out the next prepared answer.
 */
#include "form_fixture.h"

#include "env/prog_paths.h"
#include "platform/ini_file.h"

#include <QApplication>
#include <QDir>
#include <QFile>

namespace pictavo::testing {

namespace {

// One application object for the whole test program.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication refers to argc and argv for as long as it lives, so they are static and
        // outlive SetUp.
        static int argc = 1;
        static char name[] = "test_app";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { application_.reset(); }

private:
    std::unique_ptr<QApplication> application_;
};

// Registered while the statics are initialised, before the tests run; GoogleTest takes ownership
// and deletes the environment.
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

QString TestForm::AskOpenFileName(const QString& folder) {
    openFolders << folder;
    return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
}

QString TestForm::AskSaveFileName(const QString& folder, const QString& fileName) {
    saveFolders << folder;
    saveNames << fileName;
    return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
}

void ProcessEvents() {
    // Handling one event can post another, hence several passes.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

void FormTest::SetUp() {
    ASSERT_TRUE(dir_.isValid());
    home_ = dir_.filePath(QStringLiteral("home"));
    documents_ = home_ + QStringLiteral("/Documents");
    config_ = dir_.filePath(QStringLiteral("config"));
    ASSERT_TRUE(QDir().mkpath(documents_));
    ASSERT_TRUE(QDir().mkpath(config_));
    qputenv("HOME", QFile::encodeName(home_));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_));
    SetAppSubDir(QStringLiteral("Ostrevo-Soft"));
}

std::unique_ptr<TestForm> FormTest::MakeForm(const QStringList& arguments) {
    auto form = std::make_unique<TestForm>(arguments);
    form->show();
    ProcessEvents();
    return form;
}

void FormTest::Close(TestForm& form) {
    form.close();
    ProcessEvents();
}

QString FormTest::IniPath() const {
    return config_ + QStringLiteral("/Ostrevo-Soft/") + PrgName() + QStringLiteral(".ini");
}

void FormTest::WriteSettings(const QString& text) const {
    QDir().mkpath(config_ + QStringLiteral("/Ostrevo-Soft"));
    QFile file(IniPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

QString FormTest::ReadSettings() const {
    QFile file(IniPath());
    // A file that cannot be opened reads as empty text, just like an empty file.
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.readAll());
}

QString FormTest::Value(const QString& section, const QString& key) const {
    const TIniFile ini(IniPath());
    // The default lets a test tell an absent key from one stored empty.
    return ini.ReadString(section, key, QStringLiteral("<missing>"));
}

QString FormTest::WritePicture(const QString& name, const QImage& image) const {
    const QString path = dir_.filePath(name);
    EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
    return path;
}

}  // namespace pictavo::testing
