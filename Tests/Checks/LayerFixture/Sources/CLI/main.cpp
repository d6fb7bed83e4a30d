/*
 * Gives the command-line layer an entry point with two includes.
 */
#include "Projects/Store.h"
#include "Support/NotAnArea.h"
int main() {}
