#!/bin/sh
# Runs a program under valgrind memcheck so that any memory error, and any
# definite or indirect leak, makes it exit with status 97.  Used as the test
# emulator of the valgrind build; programs it starts from the build tree are
# checked too, system programs are not.  Test programs that define their own
# allocation functions (to count or fail them) keep them: only the C
# library's are replaced, which the test's definitions call in the end.
# No gdb server: its FIFOs in /tmp outlive children that change user.
exec valgrind -q --error-exitcode=97 --leak-check=full \
	--errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
	--track-origins=yes --num-callers=30 --vgdb=no --soname-synonyms=somalloc=nouserintercepts \
	--trace-children=yes '--trace-children-skip=/usr/*,/bin/*,/sbin/*' "$@"
