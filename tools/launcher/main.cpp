// launcher: the host. What it does is the table of subcommands (Subcommand.h).
#include "Subcommand.h"

// NOLINTNEXTLINE(bugprone-exception-escape): only the fixed command line is set up outside Main's try
int main(int argc, char** argv) { return launcher::Main(argc, argv); }
