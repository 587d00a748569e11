#include "names.h"

namespace engine {

namespace {

bool is_alnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

bool valid_name(const char *s) {
    if (!s || !*s)
        return false;
    for (; *s; s++)
        if (!is_alnum((unsigned char)*s) && *s != '_')
            return false;
    return true;
}

bool valid_package_keyword(const char *s) {
    if (!s || !*s)
        return false;
    for (; *s; s++)
        if (!is_alnum((unsigned char)*s) && *s != '_' && *s != '-')
            return false;
    return true;
}

bool valid_type(const char *s) {
    if (!s || !*s)
        return false;
    for (; *s; s++)
        if ((unsigned char)*s < 33 || (unsigned char)*s > 126)
            return false;
    return true;
}

bool valid_text(const char *s) {
    if (!s)
        return false;
    for (; *s; s++) {
        unsigned char c = (unsigned char)*s;
        if (c < 32 && c != '\t' && c != '\n' && c != '\r')
            return false;
    }
    return true;
}

} // namespace engine
