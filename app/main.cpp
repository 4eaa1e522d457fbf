/*
 * Hands the arguments to RunApplication and returns its result as exit status.
 */
#include "app/StartUp.h"

int main(int argc, char** argv) { return norvane::RunApplication(argc, argv); }
