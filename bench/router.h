// A router's own configuration, generated: four packages of the sizes a
// home router holds, and the operations it runs on them most (load, a
// dozen reads, one change committed): the router cases of bench.cpp.
#ifndef BENCH_ROUTER_H
#define BENCH_ROUTER_H

struct uci_context;

namespace bench {

// network: 20 sections; wireless: 2 radios and 6 interfaces; firewall: 3
// zones, 200 rules and 10 redirects, all anonymous; dhcp: dnsmasq, 2 pools
// and 500 anonymous static hosts.  Named with a suffix that no real system
// keeps in a save directory.
inline constexpr const char *kRouterPackages[] = {"network_rb", "wireless_rb", "firewall_rb",
                                                  "dhcp_rb"};
inline constexpr int kRouterReads = 12;

// A context over a workspace holding the four packages (written once per
// process), with nothing loaded.
uci_context *router_context();

// Loads the four packages into CTX (none loaded before).
void router_load(uci_context *ctx);
// Unloads every package of CTX.
void router_unload(uci_context *ctx);

// The twelve reads through librova: nine by section name, three by
// @type[k]; every one must find its value.
void router_reads(uci_context *ctx);

// The nine reads by section name alone, through rova_get_option.
inline constexpr int kRouterNamedReads = 9;
void router_named_reads(uci_context *ctx);

// Two reads by section name through rova_get_option_cfg.
void router_named_cfg_reads(uci_context *ctx);

// rova_get_option_cfg of dhcp_rb.@host[250].ip.
void router_read_host250(uci_context *ctx);

// A daemon's loop over its hosts: rova_get_option_cfg of
// dhcp_rb.@host[499].ip, then of dhcp_rb.@host[17].ip.
void router_daemon_reads(uci_context *ctx);

// With CHANGE, sets host 250's address in dhcp_rb, once per context: the
// first change after a load.  Without, finds only the host's name (once).
void router_first_change(uci_context *ctx, bool change);

// Sets host 250's address (one of two values, by ROUND) and commits dhcp_rb.
void router_set_commit(uci_context *ctx, int round);

} // namespace bench

#endif
