/*
 * Build options of the configuration library.  A normal build defines
 * neither UCI_DEBUG nor UCI_DEBUG_TYPECAST.
 */
#ifndef UCI_CONFIG_H
#define UCI_CONFIG_H
#endif
