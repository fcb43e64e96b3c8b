/*
 * Checks how the language of the program is chosen and applied: the command line switches, the
 * mapping of locale names and numeric identifiers to language codes, the place of the settings
 * file and the lookup of translated texts. The plain tests call helpers that need no set-up. The
 * fixtures build on each other: LanguageOptions adds a tools and a work folder to EnvTest, and
 * Translation goes back to the real executable. Arguments, environment and settings files have to
 * be in place before ReadLanguageOptions, SelectLanguage or InitTranslation is called, since their
 * results depend on them.
 */
#include "env/lang_utils.h"

#include "env_fixture.h"

#include <QCoreApplication>

#include <clocale>
#include <cstring>

namespace pictavo::test {
namespace {

// A name matches if it is a prefix of the keyword, without regard to case. The empty name is a
// prefix of every keyword, which is why a lone slash or dash acts as /portable in the tests of the
// settings file below.
TEST(LangOptions, OptionPrefix) {
    struct Case {
        const char* name;
        const char* keyword;
        bool matches;
    };
    const Case cases[] = {
        {"lang", "lang", true},  {"l", "lang", true},       {"LANG", "lang", true},  {"La", "lang", true},
        {"", "portable", true},  {"p", "portable", true},   {"Portable", "portable", true},
        {"langx", "lang", false}, {"lx", "lang", false},    {"portables", "portable", false},
        {"i", "ini", true},      {"in", "lang", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsOptionPrefix(QString::fromUtf8(c.name), QString::fromUtf8(c.keyword)), c.matches) << c.name;
}

// MatchOption changes its argument in place. With the keyword lang, L:it matches and leaves it,
// while lx:it does not match and stays whole. The colon is required, so lang alone is no match,
// but the name before it may be empty, so :de leaves de.
TEST(LangOptions, MatchOptionCutsTheNameOffOnlyOnAMatch) {
    struct Case {
        const char* arg;
        bool matches;
        const char* after;
    };
    const Case cases[] = {
        {"lang:de_DE", true, "de_DE"}, {"L:it", true, "it"},   {"lang:", true, ""},
        {"lx:it", false, "lx:it"},     {"lang", false, "lang"}, {":de", true, "de"},
        {"ini:/a:b/c", false, "ini:/a:b/c"},
    };
    for (const Case& c : cases) {
        QString arg = QString::fromUtf8(c.arg);
        EXPECT_EQ(MatchOption(arg, QStringLiteral("lang")), c.matches) << c.arg;
        // After a mismatch the argument has to be unchanged, so that the caller can still try the
        // next keyword on it.
        EXPECT_EQ(arg, QString::fromUtf8(c.after)) << c.arg;
    }
    QString ini = QStringLiteral("i:/a:b/c");
    EXPECT_TRUE(MatchOption(ini, QStringLiteral("ini")));
    EXPECT_EQ(ini, QStringLiteral("/a:b/c"));  // only the first colon separates
}

TEST(LangOptions, AbsolutePaths) {
    EXPECT_TRUE(IsAbsolutePath(QStringLiteral("/etc/x")));
    EXPECT_TRUE(IsAbsolutePath(QStringLiteral("/")));
    EXPECT_FALSE(IsAbsolutePath(QString()));
    EXPECT_FALSE(IsAbsolutePath(QStringLiteral("sub/my.ini")));
    EXPECT_FALSE(IsAbsolutePath(QStringLiteral("a:b")));  // colons belong to names here
}

// The low ten bits of an identifier name the language and the bits above them the regional
// variant. So 0x0407, 0x0807 and 0x0C07 all reduce to 0x07 and give de. A language outside the
// table, as in 0x0411, gives an empty code and not a default.
TEST(LangOptions, LanguageIdentifiers) {
    const std::pair<quint16, const char*> cases[] = {
        {0x0407, "de"}, {0x0807, "de"}, {0x0C07, "de"}, {0x081A, "hr"}, {0x041A, "hr"}, {0x0409, "en"},
        {0x0809, "en"}, {0x040C, "fr"}, {0x0410, "it"}, {0x0413, "nl"}, {0x0414, "no"}, {0x0816, "pt"},
        {0x0419, "ru"}, {0x041D, "sv"}, {0x041F, "tr"}, {0x0422, "uk"}, {0x0424, "sl"}, {0x0425, "et"},
        {0x0426, "lv"}, {0x0427, "lt"}, {0x0402, "bg"}, {0x0405, "cs"}, {0x0406, "da"}, {0x0408, "el"},
        {0x0C0A, "es"}, {0x040B, "fi"}, {0x040E, "hu"}, {0x0415, "pl"}, {0x0418, "ro"}, {0x041B, "sk"},
        {0x041C, "sq"}, {0x0403, ""},   {0x0000, ""},   {0x0404, ""},   {0x0411, ""},   {0xFFFF, ""},
        {0x0028, ""},
    };
    for (const auto& [id, code] : cases) EXPECT_EQ(LangIdToCode(id), QString::fromUtf8(code)) << std::hex << id;
}

using LangEnv = EnvTest;

// The first variable that is set and not empty decides, in the order LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG. A C or POSIX locale ends the search without a language, so LC_ALL=C hides
// LANG=de_DE, but LANGUAGE counts even then. Of a list such as de:en the first entry is taken.
TEST_F(LangEnv, SystemLanguageFromTheLocaleVariables) {
    struct Case {
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* code;
    };
    const Case cases[] = {
        {"de:en", "C.UTF-8", nullptr, nullptr, "de"},
        {nullptr, "fr_FR.UTF-8", "de_DE", nullptr, "fr"},
        {nullptr, nullptr, "it_IT.UTF-8", "de_DE", "it"},
        {nullptr, nullptr, nullptr, "hr_HR.UTF-8", "hr"},
        {nullptr, nullptr, nullptr, "ca_ES.UTF-8", ""},  // not in the table
        {nullptr, "C", nullptr, "de_DE", ""},
        {nullptr, "C.UTF-8", nullptr, "de_DE", ""},
        {nullptr, nullptr, "POSIX", "de_DE", ""},
        {"", "", "", "pl_PL", "pl"},  // empty variables count as unset
        {nullptr, nullptr, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        const std::pair<const char*, const char*> variables[] = {
            {"LANGUAGE", c.language}, {"LC_ALL", c.lcAll}, {"LC_MESSAGES", c.lcMessages}, {"LANG", c.lang}};
        for (const auto& [name, value] : variables) {
            // A null entry has to unset the variable, or the value of the row before would still
            // apply; an empty string is a case of its own.
            if (value) qputenv(name, value);
            else qunsetenv(name);
        }
        EXPECT_EQ(GetSystemLanguageCode(), QString::fromUtf8(c.code)) << c.code;
    }
}

// Puts the program into tools and the working folder into work, so that an expected path shows
// which of the two a relative name was resolved against.
class LanguageOptions : public EnvTest {
protected:
    void SetUp() override {
        EnvTest::SetUp();
        Tools = Folder(QStringLiteral("tools"));
        Work = Folder(QStringLiteral("work"));
        QDir::setCurrent(Work);
        // No file is created at this path; the expected results draw on its folder and its name
        // alone.
        SetProgramFile(Tools + QStringLiteral("/Pictavo"));
        DefaultCfg = Config + QStringLiteral("/Ostrevo-Soft/Pictavo.cfg");
    }

    // Sets the settings file name back before each run, because ReadLanguageOptions may move it
    // and the next case would otherwise start from the moved name.
    QString Read(const QStringList& arguments) {
        SetProgramArguments(arguments);
        SetCfgName(DefaultCfg);
        return ReadLanguageOptions();
    }

    // Creates the folder first, since it may not exist yet. A failed ASSERT leaves only this
    // helper: the calling test is marked as failed but runs on.
    void WriteCfg(const QString& path, const char* langId) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("[Language]\nLangID=") + langId + '\n');
    }

    QString Tools, Work, DefaultCfg;
};

// A relative folder is placed below the configuration folder and kept as AppSubDir, while an
// absolute one is used as given and leaves AppSubDir empty. Without a file name the program name
// is used with its extension replaced, so my.tool gives my.cfg.
TEST_F(LanguageOptions, DefaultLanguageSettingsFile) {
    InitTranslation(QStringLiteral("Ostrevo-Soft"), QString(), {});
    EXPECT_EQ(CfgName(), DefaultCfg);
    EXPECT_EQ(AppSubDir(), QStringLiteral("Ostrevo-Soft"));
    EXPECT_FALSE(QFileInfo::exists(Config + QStringLiteral("/Ostrevo-Soft")));  // not created here

    SetProgramFile(Tools + QStringLiteral("/my.tool"));
    InitTranslation(QStringLiteral("Ostrevo-Soft"), QString(), {});
    EXPECT_EQ(CfgName(), Config + QStringLiteral("/Ostrevo-Soft/my.cfg"));

    InitTranslation(QStringLiteral("/srv/settings"), QStringLiteral("lang.cfg"), {});
    EXPECT_EQ(CfgName(), QStringLiteral("/srv/settings/lang.cfg"));
    EXPECT_EQ(AppSubDir(), QString());
}

// The file name in /ini is taken over, with the extension .cfg, only if /portable is given too;
// otherwise just its folder counts. /portable also changes the base of a relative path from the
// working folder to the program folder. So /ini:sub/my.ini gives work/sub/Pictavo.cfg, and with
// /portable it gives tools/sub/my.cfg. The order of the two switches makes no difference.
TEST_F(LanguageOptions, WhereTheLanguageSettingsFileLands) {
    const QString cfg = Folder(QStringLiteral("cfg")) + '/';
    struct Case {
        QStringList arguments;
        QString cfgName;
    };
    // An /ini value without a folder has no effect of its own. A value that ends in a slash is
    // used as given, so second/ stays relative, while sub/my.ini becomes absolute. If /ini is
    // repeated, the last one wins.
    const Case cases[] = {
        {{}, DefaultCfg},
        {{QStringLiteral("/portable")}, Tools + QStringLiteral("/Pictavo.cfg")},
        {{QStringLiteral("-P")}, Tools + QStringLiteral("/Pictavo.cfg")},
        {{QStringLiteral("/")}, Tools + QStringLiteral("/Pictavo.cfg")},
        {{QStringLiteral("-")}, Tools + QStringLiteral("/Pictavo.cfg")},
        {{QStringLiteral("/ini:") + cfg}, cfg + QStringLiteral("Pictavo.cfg")},
        {{QStringLiteral("/portable"), QStringLiteral("/ini:") + cfg}, cfg + QStringLiteral("Pictavo.cfg")},
        {{QStringLiteral("/ini:") + cfg, QStringLiteral("/portable")}, cfg + QStringLiteral("Pictavo.cfg")},
        {{QStringLiteral("/ini:") + cfg + QStringLiteral("my.ini")}, cfg + QStringLiteral("Pictavo.cfg")},
        {{QStringLiteral("/portable"), QStringLiteral("/ini:") + cfg + QStringLiteral("my.ini")}, cfg + QStringLiteral("my.cfg")},
        {{QStringLiteral("/ini:my.ini")}, DefaultCfg},
        {{QStringLiteral("/portable"), QStringLiteral("/ini:my.ini")}, Tools + QStringLiteral("/my.cfg")},
        {{QStringLiteral("/ini:sub/my.ini")}, Work + QStringLiteral("/sub/Pictavo.cfg")},
        {{QStringLiteral("/portable"), QStringLiteral("/ini:sub/my.ini")}, Tools + QStringLiteral("/sub/my.cfg")},
        {{QStringLiteral("/ini:%progpath%/my.ini")}, Tools + QStringLiteral("/Pictavo.cfg")},
        {{QStringLiteral("/INI:%ProgPath%/my.ini"), QStringLiteral("-p")}, Tools + QStringLiteral("/my.cfg")},
        {{QStringLiteral("picture.png"), QStringLiteral("/unknown:x"), QStringLiteral("/ini:sub/my.ini")},
         Work + QStringLiteral("/sub/Pictavo.cfg")},
        {{QStringLiteral("/ini:first/"), QStringLiteral("/ini:second/")}, QStringLiteral("second/Pictavo.cfg")},
    };
    for (const Case& c : cases) {
        Read(c.arguments);
        EXPECT_EQ(CfgName(), c.cfgName) << c.arguments.join(' ').toStdString();
    }
}

// The last /lang switch wins over the settings file, and the file is used if there is no switch or
// its code is empty. A code is cut to its first two letters, so de_DE from a switch and deu from
// the file both give de.
TEST_F(LanguageOptions, LanguageSwitches) {
    struct Case {
        QStringList arguments;
        const char* langId;  // nullptr: no settings file
        const char* code;
    };
    const Case cases[] = {
        {{QStringLiteral("/lang:de_DE")}, nullptr, "de"},
        {{QStringLiteral("-LANG:de")}, nullptr, "de"},
        {{QStringLiteral("/L:DE")}, nullptr, "DE"},  // case is kept
        {{QStringLiteral("/l:it")}, nullptr, "it"},
        {{QStringLiteral("/lx:it")}, nullptr, ""},
        {{QStringLiteral("lang:it")}, nullptr, ""},  // not a switch
        {{QStringLiteral("/lang:")}, "it", "it"},  // empty code: the settings file decides
        {{QStringLiteral("/lang:fr")}, "de", "fr"},
        {{QStringLiteral("/lang:de"), QStringLiteral("/lang:fr")}, nullptr, "fr"},
        {{}, "de", "de"},
        {{}, "deu", "de"},
        {{}, "", ""},
        {{QStringLiteral("/lx:it")}, "sv", "sv"},
    };
    for (const Case& c : cases) {
        // Removes the file of the row before, so that a null langId really means that there is
        // none.
        QFile::remove(DefaultCfg);
        if (c.langId) WriteCfg(DefaultCfg, c.langId);
        EXPECT_EQ(Read(c.arguments), QString::fromUtf8(c.code)) << c.arguments.join(' ').toStdString();
    }
}

// The switches are applied before the file is read. /portable therefore finds it beside the
// program, and a folder without a settings file gives no language although the default file holds
// fr.
TEST_F(LanguageOptions, SettingsFileIsReadWhereTheSwitchesMovedIt) {
    WriteCfg(DefaultCfg, "fr");
    WriteCfg(Tools + QStringLiteral("/Pictavo.cfg"), "it");
    EXPECT_EQ(Read({QStringLiteral("/portable")}), QStringLiteral("it"));
    EXPECT_EQ(Read({}), QStringLiteral("fr"));
    EXPECT_EQ(Read({QStringLiteral("/ini:") + Work + '/'}), QString());  // no file there
}

// With no settings file written, the choice is between the switch and the locale: sv_SE gives sv,
// /lang:it overrides it, and ca_ES, which is not in the table, leaves the language empty.
TEST_F(LanguageOptions, SelectLanguageFallsBackToTheSystemLanguage) {
    qputenv("LC_ALL", "sv_SE.UTF-8");
    EXPECT_EQ(SelectLanguage(), QStringLiteral("sv"));
    SetProgramArguments({QStringLiteral("/lang:it")});
    EXPECT_EQ(SelectLanguage(), QStringLiteral("it"));
    qputenv("LC_ALL", "ca_ES.UTF-8");
    SetProgramArguments({});
    EXPECT_EQ(SelectLanguage(), QString());
}

// The German catalogs are built beside the test executable.
class Translation : public LanguageOptions {
protected:
    void SetUp() override {
        LanguageOptions::SetUp();
        // Replaces the path the base fixture has set, because no catalogs lie in the tools folder.
        SetProgramFile(realProgram_);
        // PrgName follows the program file, so this has to come after SetProgramFile.
        ProgramCfg = Config + QStringLiteral("/Ostrevo-Soft/") + PrgName() + QStringLiteral(".cfg");
    }

    // Runs the same start-up as a program would. A settings file has to be written before this
    // call to have an effect.
    void Start(const QStringList& arguments) {
        SetProgramArguments(arguments);
        InitTranslation(QStringLiteral("Ostrevo-Soft"), QString(), StandardTranslationDomains());
    }

    // Returning std::string makes the checks compare contents and not pointers.
    static std::string T(const char* text) { return Tr(text); }

    // Initialised when the fixture object is constructed, which is before SetUp replaces the
    // program file.
    const QString realProgram_ = ProgramFile();
    QString ProgramCfg;  // the default language settings file of the test executable
};

// Tr asks the domains in their registered order until one has the text, while TrDefault asks the
// default domain alone. Version is therefore translated by Tr through units but comes back
// unchanged from TrDefault. A text that no domain has is returned as it is.
TEST_F(Translation, GermanThroughTheDomainOrder) {
    Start({QStringLiteral("/lang:de")});
    EXPECT_EQ(TranslationDomains(), (std::vector<std::string>{"default", kRuntimeDomain, "units", "graphics"}));
    EXPECT_EQ(T("Save as icon"), "Als Icon speichern");                               // default
    EXPECT_EQ(T("Error"), "Fehler");                                                  // run-time
    EXPECT_EQ(T("Version"), "Vers.");                                                 // units
    EXPECT_EQ(T("Reading TIFF file failed - %s"), "Lesen der TIFF-Datei fehlgeschlagen - %s");  // graphics
    EXPECT_EQ(TrDefault("Save as icon"), "Als Icon speichern");
    EXPECT_EQ(TrDefault("Version"), "Version");  // not a text of the default domain
    EXPECT_EQ(T("Image not found:"), "Image not found:");
    EXPECT_EQ(T("Error loading image:"), "Error loading image:");

    QString name, date;
    InitVersion(QString::fromStdString(TrDefault("Pictavo")), QStringLiteral("3.1"), ProgramCopyright(), 3, name, date);
    EXPECT_EQ(QString::fromStdString(TrDefault("Pictavo")) + QStringLiteral(" (") + VersionInfo().Comments + ')',
              QStringLiteral("Pictavo (Vers. 3.1.1)"));
}

// A second start passes the same domain names again, and the list has to stay at four entries in
// the same order.
TEST_F(Translation, DomainsAreRegisteredOnce) {
    Start({});
    Start({});
    EXPECT_EQ(TranslationDomains(), (std::vector<std::string>{"default", kRuntimeDomain, "units", "graphics"}));
}

// The code keeps its case, so DE reaches the catalog search as typed and still has to find the
// German catalog.
TEST_F(Translation, CatalogFolderMatchesWithoutRegardToCase) {
    Start({QStringLiteral("/lang:DE")});
    EXPECT_EQ(T("Show grid"), "Raster anzeigen");
}

TEST_F(Translation, LanguageFromTheSettingsFile) {
    WriteCfg(ProgramCfg, "de");
    Start({});
    EXPECT_EQ(T("Icon size"), "Icongröße");
}

// There is no French catalog, so the untranslated text shows that fr has replaced the de of the
// settings file.
TEST_F(Translation, CommandLineWinsOverTheSettingsFile) {
    WriteCfg(ProgramCfg, "de");
    Start({QStringLiteral("/lang:fr")});
    EXPECT_EQ(T("Icon size"), "Icon size");
}

TEST_F(Translation, LanguageWithoutCatalogStaysEnglish) {
    // LC_ALL has to go first, because it outranks LANG and would hide the French locale.
    qunsetenv("LC_ALL");
    qputenv("LANG", "fr_FR.UTF-8");  // not necessarily installed: the locale falls back
    Start({});
    EXPECT_EQ(T("Save as icon"), "Save as icon");
    EXPECT_EQ(T("Version"), "Version");
}


// With LC_ALL unset the environment names no message locale, so constructing QCoreApplication puts
// the C locale back. The lookup after it has to notice this and leave C again, which the last
// check confirms.
TEST_F(Translation, GermanInTheCLocaleAndAfterQtResetsTheLocale) {
    qunsetenv("LC_ALL");
    Start({QStringLiteral("/lang:de")});
    EXPECT_EQ(T("Save as icon"), "Als Icon speichern");
    int argc = 1;
    char program[] = "test_env";
    char* argv[] = {program, nullptr};
    QCoreApplication app(argc, argv);  // sets the locale from the (empty) environment again
    EXPECT_EQ(T("Save as icon"), "Als Icon speichern");
    EXPECT_STRNE(std::setlocale(LC_MESSAGES, nullptr), "C");
}

// The same text is asked after each switch, so a translation found under the earlier language must
// not be reused. An empty language brings back the untranslated text.
TEST_F(Translation, ChangingTheLanguageIsNoticed) {
    Start({});
    EXPECT_EQ(T("Cancel"), "Cancel");
    UseLanguage(QStringLiteral("de"));
    EXPECT_EQ(T("Cancel"), "Abbrechen");
    UseLanguage(QStringLiteral("fr"));
    EXPECT_EQ(T("Cancel"), "Cancel");
    UseLanguage(QStringLiteral("de_AT"));  // no catalog: its first two letters
    EXPECT_EQ(T("Cancel"), "Abbrechen");
    UseLanguage(QString());
    EXPECT_EQ(T("Cancel"), "Cancel");
}

}  // namespace
}  // namespace pictavo::test
