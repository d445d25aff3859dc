// Must not build: the store layer sits below the page's commands.
#include "commands/entry_cmds.hpp"
