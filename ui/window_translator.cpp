/*
 * Walks a tree of Qt objects depth first and replaces the strings they show, in place. For each
 * object it first handles string properties found through the meta-object, then item texts that
 * properties do not reach, then the children. Lookups go through TranslateText, and a result equal
 * to its input counts as "no translation". The source texts are not kept, so a second walk uses
 * whatever is then shown as the lookup key.
 */
#include "ui/window_translator.h"

#include "platform/translation.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabBar>
#include <QTextEdit>
#include <QToolBox>

namespace pictavo {

namespace {

constexpr char kExcludedProperty[] = "pictavoNoTranslate";

// String properties that hold texts meant for people.
constexpr const char* kTextProperties[] = {
    "text",        "title",          "windowTitle",     "toolTip",        "statusTip",
    "whatsThis",   "placeholderText", "accessibleName", "accessibleDescription",
    "windowIconText", "iconText",    "prefix",          "suffix",         "specialValueText",
    "labelText",   "okButtonText",   "cancelButtonText",
};

// String-list properties that hold fixed choices (the items of a radio group).
constexpr const char* kTextListProperties[] = {"items"};

// Widgets whose "text" is what the user typed or chose.
bool TextIsUserData(const QObject* object) {
    if (qobject_cast<const QLineEdit*>(object) || qobject_cast<const QTextEdit*>(object) ||
        qobject_cast<const QPlainTextEdit*>(object) || qobject_cast<const QAbstractSpinBox*>(object))
        return true;
    const auto* combo = qobject_cast<const QComboBox*>(object);
    return combo != nullptr && combo->isEditable();
}

void TranslateProperties(QObject* object) {
    const QMetaObject* meta = object->metaObject();
    // Only "text" is held back for such widgets; their placeholder and tool tip are still
    // translated.
    const bool skipText = TextIsUserData(object);
    for (const char* name : kTextProperties) {
        if (skipText && qstrcmp(name, "text") == 0) continue;
        // The index is negative for a class that does not declare the property, which lets one
        // name table serve every class.
        const int index = meta->indexOfProperty(name);
        if (index < 0) continue;
        const QMetaProperty property = meta->property(index);
        // Skips computed values such as the read-only text of a QProgressBar, and same-named
        // properties of another type.
        if (!property.isWritable() || property.metaType().id() != QMetaType::QString) continue;
        // Read afresh in table order: "text" comes before "toolTip", so a tool tip derived from an
        // action's text is already seen in its translated form here.
        const QString value = property.read(object).toString();
        if (value.isEmpty()) continue;
        const QString translated = TranslateText(value);
        // Texts derived from others (an action's tool tip from its text) stay derived.
        if (translated != value) property.write(object, translated);
    }
    for (const char* name : kTextListProperties) {
        const int index = meta->indexOfProperty(name);
        if (index < 0) continue;
        const QMetaProperty property = meta->property(index);
        if (!property.isWritable() || property.metaType().id() != QMetaType::QStringList) continue;
        const QStringList values = property.read(object).toStringList();
        QStringList translated = values;
        // Works on a copy with the same length and order, so an index into the list keeps its
        // meaning.
        for (QString& value : translated) value = TranslateText(value);
        if (translated != values) property.write(object, translated);
    }
}

// The count is taken once, so `set` must not add or remove items.
template <typename Get, typename Set>
void TranslateItems(int count, Get get, Set set) {
    for (int i = 0; i < count; ++i) {
        const QString value = get(i);
        if (value.isEmpty()) continue;
        const QString translated = TranslateText(value);
        if (translated != value) set(i, translated);
    }
}

void TranslateItemTexts(QObject* object) {
    // Items of an editable combo box are the user's data; such a box matches no branch below
    // either.
    if (auto* combo = qobject_cast<QComboBox*>(object); combo && !combo->isEditable()) {
        TranslateItems(
            combo->count(), [&](int i) { return combo->itemText(i); },
            [&](int i, const QString& t) { combo->setItemText(i, t); });
    } else if (auto* list = qobject_cast<QListWidget*>(object)) {
        // List items are not QObjects, so the walk over children would not find them.
        TranslateItems(
            list->count(), [&](int i) { return list->item(i)->text(); },
            [&](int i, const QString& t) { list->item(i)->setText(t); });
        TranslateItems(
            list->count(), [&](int i) { return list->item(i)->toolTip(); },
            [&](int i, const QString& t) { list->item(i)->setToolTip(t); });
    } else if (auto* tabs = qobject_cast<QTabBar*>(object)) {
        TranslateItems(
            tabs->count(), [&](int i) { return tabs->tabText(i); },
            [&](int i, const QString& t) { tabs->setTabText(i, t); });
        TranslateItems(
            tabs->count(), [&](int i) { return tabs->tabToolTip(i); },
            [&](int i, const QString& t) { tabs->setTabToolTip(i, t); });
    } else if (auto* toolBox = qobject_cast<QToolBox*>(object)) {
        TranslateItems(
            toolBox->count(), [&](int i) { return toolBox->itemText(i); },
            [&](int i, const QString& t) { toolBox->setItemText(i, t); });
        TranslateItems(
            toolBox->count(), [&](int i) { return toolBox->itemToolTip(i); },
            [&](int i, const QString& t) { toolBox->setItemToolTip(i, t); });
    }
}

// "Name (patterns)": the name translated alone, the patterns kept.
QString TranslateQtFilterEntry(const QString& entry) {
    const QString whole = TranslateText(entry);
    if (whole != entry) return whole;
    // The first group is greedy and ends in a non-space, so only the last parentheses count as
    // patterns: "Icons (*.ico)" splits into "Icons" and " (*.ico)".
    static const QRegularExpression withPatterns(QStringLiteral("^(.*\\S)(\\s*\\([^()]*\\)\\s*)$"));
    const QRegularExpressionMatch match = withPatterns.match(entry);
    if (!match.hasMatch()) return entry;
    return TranslateText(match.captured(1)) + match.captured(2);
}

void Translate(QObject* object) {
    // Returning before the children are visited is what excludes the whole subtree.
    if (object->property(kExcludedProperty).toBool()) return;
    TranslateProperties(object);
    TranslateItemTexts(object);
    if (auto* dialog = qobject_cast<QFileDialog*>(object)) {
        QStringList filters = dialog->nameFilters();
        for (QString& filter : filters) filter = TranslateQtFilterEntry(filter);
        dialog->setNameFilters(filters);
        return;  // its own widgets are Qt's, translated by Qt
    }
    for (QObject* child : object->children()) Translate(child);
}

}  // namespace

void TranslateComponent(QObject* root) {
    if (root != nullptr) Translate(root);
}

// Must be called before TranslateComponent reaches the object; texts already replaced are not
// restored.
void ExcludeFromTranslation(QObject* object) {
    if (object != nullptr) object->setProperty(kExcludedProperty, true);
}

QString TranslateText(const QString& text) {
    if (text.isEmpty()) return text;
    return QString::fromStdString(TrDefault(text.toStdString()));
}

QString TranslateFileFilter(const QString& filter) {
    if (filter.isEmpty()) return filter;
    // The bar form is assumed only without ";;". "Icons|*.ico|All|*" splits into four parts, and
    // the step of two translates parts 0 and 2, leaving the patterns at odd indexes alone.
    if (!filter.contains(QStringLiteral(";;")) && filter.contains(QLatin1Char('|'))) {
        const QString whole = TranslateText(filter);
        if (whole != filter) return whole;
        QStringList parts = filter.split(QLatin1Char('|'));
        for (qsizetype i = 0; i < parts.size(); i += 2) parts[i] = TranslateText(parts[i]);
        return parts.join(QLatin1Char('|'));
    }
    // A filter without ";;" gives a single entry, so it takes the same path.
    QStringList entries = filter.split(QStringLiteral(";;"));
    for (QString& entry : entries) entry = TranslateQtFilterEntry(entry);
    return entries.join(QStringLiteral(";;"));
}

}  // namespace pictavo
