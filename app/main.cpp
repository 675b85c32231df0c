// Start-up of the window program: the application, then the data module, then the window.
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTranslator>

#include "qm_f_data_module.h"
#include "qm_f_main_form.h"
#include "texts.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const QString title = QString::fromUtf8(nivlo::text::kAppTitle.data(),
                                            static_cast<qsizetype>(nivlo::text::kAppTitle.size()));
    QApplication::setApplicationName(title);
    QApplication::setApplicationDisplayName(title);

    // The window speaks Japanese whatever the system's language, and so do Qt's own dialogs and
    // buttons. Without the translations installed they stay English; nothing else changes.
    QTranslator qt_texts;
    if (qt_texts.load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                      QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qt_texts);

    TFQmFDataModule FQmFDataModule;

    // Qt has already taken out the options it understands; what is left after the program name
    // is ours.
    QStringList arguments = QApplication::arguments();
    if (!arguments.isEmpty()) arguments.removeFirst();

    TFQmMainForm FQmMainForm(FQmFDataModule, arguments);
    FQmMainForm.show();
    return application.exec();
}
