#pragma once

// The texts in the user's language: the program's own translation, from
// <folder of the executable>/../share/reelpress/translations, and Qt's own for its standard
// buttons and file dialogs. English, the language of the sources, needs neither.
namespace Translations {

// Before the first window is built, so that every text it sets up is already translated.
void installForUserLanguage();

} // namespace Translations
