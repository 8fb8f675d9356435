#include "ui.h"

#include <memory>

int main(int argc, char **argv)
{
    AnswerHelpAndVersion(argc, argv);
    LevelApplication app(argc, argv);
    auto form2 = std::make_unique<TForm2>();
    auto help = std::make_unique<ThelpForm>();
    form2->show();
    return app.exec();
}
