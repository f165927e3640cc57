#include "Translations.h"

#include "Paths.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace Translations {

void installForUserLanguage()
{
    // The system locale's languages in order of preference (LANGUAGE, then LC_ALL,
    // LC_MESSAGES, LANG), each also without its country: de_AT finds reelpress_de.qm.
    const QLocale locale;
    const auto install = [&](const QString &name, const QString &folder) {
        auto *translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(locale, name, QStringLiteral("_"), folder))
            QCoreApplication::installTranslator(translator);
        else
            delete translator;
    };
    install(QStringLiteral("qtbase"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    // Installed last, so it is asked first.
    install(QStringLiteral("reelpress"), Paths::translationsDirectory());
}

} // namespace Translations
