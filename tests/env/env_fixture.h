/*
 * Isolates a test from the machine it runs on. SetUp records the listed environment variables, the
 * working folder, the program file and the arguments, then points HOME and the XDG variables into
 * a temporary folder; TearDown undoes this. A derived fixture that overrides SetUp has to call
 * this one first, because Home, Config and Data are empty until it has run.
 */
#pragma once
// A fixture that gives each test its own home, configuration and data folders, and puts
// back the environment, the working folder and the module values afterwards.

#include "env/lang_utils.h"
#include "env/prog_paths.h"
#include "env/version_info.h"
#include "platform/translation.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace pictavo::test {

class EnvTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        for (const char* name : kVariables) {
            // An unset variable is kept as nullopt and a set but empty one as an empty value, so
            // TearDown can restore each as it was.
            saved_[name] = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
            qunsetenv(name);
        }
        savedFolder_ = QDir::currentPath();
        savedProgram_ = ProgramFile();
        savedArguments_ = ProgramArguments();
        Home = Folder("home");
        Config = Folder("config");
        Data = Folder("data");
        qputenv("HOME", QFile::encodeName(Home));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(Config));
        qputenv("XDG_DATA_HOME", QFile::encodeName(Data));
        // LC_ALL outranks LC_MESSAGES and LANG, so a test starts without a system language and has
        // to change or unset it to get one.
        qputenv("LC_ALL", "C.UTF-8");
        SetProgramArguments({});
    }

    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) qputenv(name.c_str(), *value);
            else qunsetenv(name.c_str());
        }
        // Runs before tmp_ is destroyed, so the process does not stay in a folder that is being
        // deleted.
        QDir::setCurrent(savedFolder_);
        SetProgramFile(savedProgram_);
        SetProgramArguments(savedArguments_);
        // The values from here on are not saved but reset to fixed ones.
        SetAppSubDir(QString());
        SetCfgName(QString());
        SetVersionInfo(TFileVersionInfo());
        SetTranslationDomains({"default"});
        UseLanguage(QString());
    }

    // A folder below the test's temporary folder, created with its parents.
    QString Folder(const QString& relative) const {
        const QString path = tmp_.filePath(relative);
        QDir().mkpath(path);
        return path;
    }

    QString WriteFile(const QString& relative, const QByteArray& contents) const {
        const QString path = tmp_.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // An empty path tells the caller that the file could not be opened or written in full.
        if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size()) return QString();
        return path;
    }

    QString Home, Config, Data;

private:
    // Only the variables in this list are cleared and restored; any other one a test sets would
    // leak into later tests.
    static constexpr const char* kVariables[] = {
        "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CONFIG_DIRS", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG",
        "ProgramFiles(x86)", "CommonProgramFiles(x86)", "ProgramW6432", "CommonProgramW6432", "ALLUSERSPROFILE",
        "PUBLIC", "QT_QPA_PLATFORM"};

    QTemporaryDir tmp_;
    std::map<std::string, std::optional<QByteArray>> saved_;
    QString savedFolder_;
    QString savedProgram_;
    QStringList savedArguments_;
};

}  // namespace pictavo::test
