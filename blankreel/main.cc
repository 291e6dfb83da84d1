// blankreel: makes a silent old tape image of a given rate and length.
#include <cstdio>

#include "blankreel/blankreel.h"
#include "cli/finish.h"

int main() { return cli::finish("blankreel", blankreel::run(stdin, stdout)); }
