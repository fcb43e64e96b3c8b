#pragma once
// The window under test: its dialogs answered and its messages recorded by the test, its
// settings and documents folders in a temporary folder.

#include "app/haupt_form.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QComboBox;

namespace pictavo::testing {

class TestForm : public THauptForm {
public:
    using THauptForm::THauptForm;

    QStringList openAnswers;  // taken one per open dialog; none left = cancelled
    QStringList saveAnswers;
    QStringList openFolders;  // the folders the dialogs were shown in
    QStringList saveFolders;
    QStringList saveNames;
    QStringList errors;  // ErrorDialog messages
    QStringList exceptions;  // the error display for uncaught errors
    QStringList infos;  // caption + "|" + message

protected:
    QString AskOpenFileName(const QString& folder) override;
    QString AskSaveFileName(const QString& folder, const QString& fileName) override;
    void ShowErrorMessage(const QString& message) override { errors << message; }
    void ShowInfoMessage(const QString& caption, const QString& message) override {
        infos << caption + QLatin1Char('|') + message;
    }
    void ShowException(const QString& message) override { exceptions << message; }
};

class FormTest : public ::testing::Test {
protected:
    void SetUp() override;

    // The window as the program creates it, shown, with its first-show load done.
    std::unique_ptr<TestForm> MakeForm(const QStringList& arguments = {});
    // Closes the window as the quit button does (writes the settings).
    static void Close(TestForm& form);

    QString IniPath() const;
    void WriteSettings(const QString& text) const;
    QString ReadSettings() const;
    QString Value(const QString& section, const QString& key) const;

    // A PNG picture in the temporary folder.
    QString WritePicture(const QString& name, const QImage& image) const;
    QString Path(const QString& name) const { return dir_.filePath(name); }

    QString home_;
    QString documents_;
    QString config_;

private:
    QTemporaryDir dir_;
};

template <typename T>
T* Child(const QWidget& parent, const char* name) {
    T* child = parent.findChild<T*>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Pumps the event loop until nothing is left to do.
void ProcessEvents();

}  // namespace pictavo::testing
