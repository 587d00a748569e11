// The engine tests' sandbox (test_sandbox.h), and the engine's text in
// and out.
#pragma once

#include <string>

#include <uci.h>

#include "child_process.h"
#include "files.h"
#include "test_sandbox.h"

using test_support::open_context;
using test_support::read_file;
using test_support::run_child;
using test_support::Sandbox;

// uci_get_errorstr of the context's current error, without a prefix.
std::string error_string(uci_context *ctx, const char *prefix = nullptr);

// Imports TEXT as package NAME into CTX; returns the result code. With OUT
// pointing at a package and SINGLE set, TEXT is merged into that package.
int import_text(uci_context *ctx, const char *name, const std::string &text,
                uci_package **out = nullptr, bool single = true);

// The export of P as text.
std::string export_text(uci_context *ctx, uci_package *p, bool header = false);

// Loads package net into CTX (*P, as uci_load sets it) and sets
// net.lan.proto=dhcp: the change the commit-safety tests make.  UCI_OK or
// the first failure.
int load_and_set_lan_proto(uci_context *ctx, uci_package **p);
