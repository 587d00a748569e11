/*
 * Generates the configuration text of a router, writes it to a workspace and runs load, read and
 * change operations on it. The text functions build one package each, and files() writes them all
 * on its first use; contexts from router_context then share that workspace. Reads go through
 * librova and free each result, while loading and unloading call libuci directly. A failed load,
 * read, change or commit ends in fail, so a benchmark cannot go on with missing data. The indexes
 * and names in the read tables depend on what the generators emit, so the two must be changed
 * together.
 */
#include "router.h"

#include "fixture.h"

#include <rova.h>
#include <uci.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

namespace {

// Appends printf-style text.
template <class... Args> void add(std::string &text, const char *format, Args... args) {
    // snprintf returns the length of the full text even when it had to cut it, and append trusts
    // that number, so one call must format to at most 511 characters.
    char buf[512];
    int n = std::snprintf(buf, sizeof buf, format, args...);
    text.append(buf, static_cast<std::size_t>(n));
}

// Yields 20 sections: 1 globals, 8 interfaces, 6 devices and 5 routes.
std::string network_text() {
    std::string t;
    add(t, "config globals 'globals'\n\toption ula_prefix 'fd12:3456:789a::/48'\n\n");
    const char *names[] = {"loopback", "lan", "wan", "wan6", "guest", "iot", "vpn", "mgmt"};
    for (int i = 0; i < 8; ++i) {
        add(t, "config interface '%s'\n", names[i]);
        add(t, "\toption device '%s'\n", i == 0 ? "lo" : i == 1 ? "br-lan" : "eth1");
        add(t, "\toption proto '%s'\n", i == 2 ? "dhcp" : i == 3 ? "dhcpv6" : "static");
        if (i != 2 && i != 3) {
            add(t, "\toption ipaddr '192.168.%d.1'\n", i);
            add(t, "\toption netmask '255.255.255.0'\n");
            add(t, "\toption ip6assign '60'\n");
        }
        add(t, "\n");
    }
    for (int i = 0; i < 6; ++i) {
        add(t, "config device\n\toption name 'br-vlan%d'\n\toption type 'bridge'\n", i);
        add(t, "\tlist ports 'lan%d'\n\tlist ports 'lan%d'\n\n", i, i + 1);
    }
    for (int i = 0; i < 5; ++i)
        add(t,
            "config route\n\toption interface 'lan'\n\toption target '10.%d.0.0/16'\n"
            "\toption gateway '192.168.1.%d'\n\n",
            i, 10 + i);
    return t;
}

std::string wireless_text() {
    std::string t;
    for (int r = 0; r < 2; ++r)
        add(t,
            "config wifi-device 'radio%d'\n\toption type 'mac80211'\n"
            "\toption path 'platform/soc/18000000.wifi%s'\n\toption channel '%s'\n"
            "\toption band '%s'\n\toption htmode '%s'\n\toption cell_density '0'\n\n",
            r, r ? "+1" : "", r ? "36" : "1", r ? "5g" : "2g", r ? "HE80" : "HE20");
    // Interfaces alternate between the two radios, and each pair shares a network: 0 and 1 lan, 2
    // and 3 guest, 4 and 5 iot.
    for (int i = 0; i < 6; ++i)
        add(t,
            "config wifi-iface 'wifinet%d'\n\toption device 'radio%d'\n\toption network '%s'\n"
            "\toption mode 'ap'\n\toption ssid 'Home-%d'\n\toption encryption 'sae-mixed'\n"
            "\toption key 'secret-passphrase-%d'\n\n",
            i, i % 2,
            i < 2   ? "lan"
            : i < 4 ? "guest"
                    : "iot",
            i, i);
    return t;
}

std::string firewall_text() {
    std::string t;
    const char *zones[] = {"lan", "wan", "guest"};
    // Only wan, at index 1, rejects input and forwarding and gets the masquerading options; for
    // the others the last %s is empty and just the blank line remains.
    for (int z = 0; z < 3; ++z)
        add(t,
            "config zone\n\toption name '%s'\n\tlist network '%s'\n\toption input '%s'\n"
            "\toption output 'ACCEPT'\n\toption forward '%s'\n%s\n",
            zones[z], zones[z], z == 1 ? "REJECT" : "ACCEPT", z == 1 ? "REJECT" : "ACCEPT",
            z == 1 ? "\toption masq '1'\n\toption mtu_fix '1'\n" : "");
    // Every fourth rule drops. Rule 150 has 150 % 3 = 0 and 150 % 4 = 2, so it comes from lan and
    // accepts.
    for (int i = 0; i < 200; ++i)
        add(t,
            "config rule\n\toption name 'Rule-%d'\n\toption src '%s'\n\toption proto '%s'\n"
            "\toption dest_port '%d'\n\toption target '%s'\n\toption family 'ipv4'\n\n",
            i, zones[i % 3], i % 2 ? "tcp" : "udp", 1000 + i, i % 4 ? "ACCEPT" : "DROP");
    for (int i = 0; i < 10; ++i)
        add(t,
            "config redirect\n\toption name 'Forward-%d'\n\toption target 'DNAT'\n"
            "\toption src 'wan'\n\toption src_dport '%d'\n\toption dest 'lan'\n"
            "\toption dest_ip '192.168.1.%d'\n\toption dest_port '%d'\n\n",
            i, 8000 + i, 100 + i, 80 + i);
    return t;
}

std::string dhcp_text() {
    std::string t;
    add(t, "config dnsmasq\n\toption domainneeded '1'\n\toption localise_queries '1'\n"
           "\toption local '/lan/'\n\toption domain 'lan'\n\toption expandhosts '1'\n"
           "\toption authoritative '1'\n\toption readethers '1'\n"
           "\toption leasefile '/tmp/dhcp.leases'\n\n");
    add(t, "config dhcp 'lan'\n\toption interface 'lan'\n\toption start '100'\n"
           "\toption limit '150'\n\toption leasetime '12h'\n\toption dhcpv6 'server'\n\n");
    add(t, "config dhcp 'wan'\n\toption interface 'wan'\n\toption ignore '1'\n\n");
    for (int i = 0; i < 500; ++i)
        add(t,
            "config host\n\toption name 'host-%d'\n\toption mac '02:00:00:00:%02x:%02x'\n"
            "\toption ip '10.1.%d.%d'\n\n",
            i, (i >> 8) & 255, i & 255, i / 250, 2 + i % 250);
    return t;
}

struct RouterFiles {
    Workspace ws;
    RouterFiles() {
        // The order must match kRouterPackages, since texts and names are paired by index.
        const std::string texts[] = {network_text(), wireless_text(), firewall_text(), dhcp_text()};
        for (int i = 0; i < 4; ++i)
            ws.write_package(kRouterPackages[i], texts[i]);
    }
};

// A function-local static, so the packages are generated and written on the first call only.
const RouterFiles &files() {
    static const RouterFiles f;
    return f;
}

// Takes ownership of the value: a read must return a heap string, which is freed here, and NULL
// stops the run with the section's name in the message.
void expect(char *value, const char *what) {
    if (!value)
        fail(std::string("router read failed: ") + what);
    std::free(value);
}

struct Read {
    const char *package, *section, *option;
};

// What a router's daemons and scripts read most: addresses and protocols of
// the interfaces, the radios' settings, a zone, a rule, the lease pool.
constexpr Read kNamedReads[] = {
    {"network_rb", "lan", "ipaddr"},      {"network_rb", "lan", "proto"},
    {"network_rb", "wan", "proto"},       {"network_rb", "globals", "ula_prefix"},
    {"wireless_rb", "radio0", "channel"}, {"wireless_rb", "radio1", "htmode"},
    {"wireless_rb", "wifinet2", "ssid"},  {"dhcp_rb", "lan", "start"},
    {"dhcp_rb", "lan", "limit"},
};
// Indexes count from zero within one type, so @zone[1] is wan and @rule[150] is Rule-150.
constexpr Read kTypedReads[] = {
    {"wireless_rb", "@wifi-iface[3]", "encryption"},
    {"firewall_rb", "@zone[1]", "name"},
    {"firewall_rb", "@rule[150]", "target"},
};
// Ties the tables to the counts in the header, 9 named reads and 9 + 3 = 12 in all; adding a read
// without updating them breaks the build.
static_assert(std::size(kNamedReads) == kRouterNamedReads);
static_assert(std::size(kNamedReads) + std::size(kTypedReads) == kRouterReads);

// Host 250's generated name, found once per context.
std::string host250_name(uci_context *ctx) {
    // An array rather than a literal pointer, because uci_lookup_ptr modifies the path while
    // splitting it.
    char path[] = "dhcp_rb.@host[250]";
    uci_ptr ptr{};
    if (uci_lookup_ptr(ctx, &ptr, path, true) != 0 || !ptr.s)
        fail("dhcp_rb.@host[250] not found");
    // Copied into a std::string, so the name stays valid after the context is unloaded or freed.
    return ptr.s->e.name;
}

} // namespace

uci_context *router_context() {
    return files().ws.new_context();
}

void router_load(uci_context *ctx) {
    for (const char *name : kRouterPackages) {
        uci_package *p = nullptr;
        if (uci_load(ctx, name, &p) != 0 || !p)
            fail(std::string("cannot load ") + name);
    }
}

// The package list is circular and is empty when its head points to itself. Unloading takes the
// first package off the list, so the loop rereads the head each time instead of holding a pointer
// to a freed element.
void router_unload(uci_context *ctx) {
    while (ctx->root.next != &ctx->root)
        uci_unload(ctx, uci_to_package(list_to_element(ctx->root.next)));
}

void router_reads(uci_context *ctx) {
    router_named_reads(ctx);
    for (const Read &r : kTypedReads)
        expect(rova_get_option_cfg(ctx, r.package, r.section, r.option), r.section);
}

void router_named_reads(uci_context *ctx) {
    for (const Read &r : kNamedReads)
        expect(rova_get_option(ctx, r.package, r.section, r.option), r.section);
}

void router_named_cfg_reads(uci_context *ctx) {
    expect(rova_get_option_cfg(ctx, "network_rb", "lan", "ipaddr"), "lan");
    expect(rova_get_option_cfg(ctx, "dhcp_rb", "lan", "start"), "lan");
}

// Host 499 is the last one and host 17 is near the start, so the second lookup goes back to an
// earlier section.
void router_daemon_reads(uci_context *ctx) {
    expect(rova_get_option_cfg(ctx, "dhcp_rb", "@host[499]", "ip"), "@host[499]");
    expect(rova_get_option_cfg(ctx, "dhcp_rb", "@host[17]", "ip"), "@host[17]");
}

void router_read_host250(uci_context *ctx) {
    expect(rova_get_option_cfg(ctx, "dhcp_rb", "@host[250]", "ip"), "@host[250]");
}

void router_first_change(uci_context *ctx, bool change) {
    // Being static, the name is looked up on the first call only, with or without a change, and
    // later calls reuse it whatever context they pass.
    static std::string host = host250_name(ctx);
    if (change && rova_add_option(ctx, "dhcp_rb", host.c_str(), "ip", "10.1.9.9") != 0)
        fail("the first change failed");
}

void router_set_commit(uci_context *ctx, int round) {
    static std::string host = host250_name(ctx);
    if (rova_add_option(ctx, "dhcp_rb", host.c_str(), "ip",
                        round & 1 ? "10.1.9.9" : "10.1.1.252") != 0 ||
        rova_commit(ctx, "dhcp_rb") != 0)
        fail("router set and commit failed");
}

} // namespace bench
