// The manual page and the bash completion, from the option table.
#pragma once

// The manual page in roff, on stdout.
void PrintManualPage();
// The bash completion script, on stdout.
void PrintCompletion();
