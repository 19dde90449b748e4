// fayly's start: the application, its one window made from the stored layout, and the run loop.
#include "mainwindow/Unit1.h"

int main()
{
    Application->Initialize();
    Application->CreateForm(Form1);
    Application->Run();
    return 0;
}
