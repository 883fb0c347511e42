/* The embedded help file's header in C: the byte behind the help file. */
#include "help_hlp.h"

int embedded_end(void) { return help_hlp[help_hlp_len]; }
