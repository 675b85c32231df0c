// Start-up of the window program: the application, then the data module, then the window.
#include <QApplication>
#include <QString>
#include <QStringList>

#include "qm_f_data_module.h"
#include "qm_f_main_form.h"
#include "texts.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const QString title = QString::fromUtf8(nivlo::text::kAppTitle.data(),
                                            static_cast<qsizetype>(nivlo::text::kAppTitle.size()));
    QApplication::setApplicationName(title);
    QApplication::setApplicationDisplayName(title);

    TFQmFDataModule FQmFDataModule;

    // Qt has already taken out the options it understands; what is left after the program name
    // is ours.
    QStringList arguments = QApplication::arguments();
    if (!arguments.isEmpty()) arguments.removeFirst();

    TFQmMainForm FQmMainForm(FQmFDataModule, arguments);
    FQmMainForm.show();
    return application.exec();
}
