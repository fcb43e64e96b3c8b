#pragma once
// Translation of a window's texts through the "default" message domain: captions, titles,
// hints, tool tips, placeholder texts, the items of lists that hold fixed choices (also a
// QStringList property "items"), file dialog filters. Object names, fonts and the user's
// data (the text of edit fields and of editable combo boxes with their items) are never
// touched.

#include <QString>

class QObject;

namespace pictavo {

// Translates `root` and every object it owns, recursively.
void TranslateComponent(QObject* root);

// Keeps an object and everything it owns out of TranslateComponent (for example a label
// that shows data rather than a text of the program).
void ExcludeFromTranslation(QObject* object);

// The translation of one text in the "default" domain, or the text itself.
QString TranslateText(const QString& text);

// Translates a file-dialog filter list: Qt form ("Icons (*.ico);;All (*)") or the
// "Name|patterns|Name|patterns" form. A whole entry is looked up first, then its name
// alone; the patterns stay as they are.
QString TranslateFileFilter(const QString& filter);

}  // namespace pictavo
