/*
 * Gives the app layer an entry point that includes the shell's window.
 */
#include "Shell/MainWindow.h"
int main() {}
