// kazanami-setup: changes the game's buttons without a hex editor.
#include "setup/settei.h"

int main(int argc, char** argv) { return kz::setup::setup_main(argc, argv); }
