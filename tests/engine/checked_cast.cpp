// The same checks compiled as C++.
#include "checked_cast.c"
