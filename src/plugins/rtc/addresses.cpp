/*
 * Lists the text addresses of interfaces that are up, read with getifaddrs. IPv4 and IPv6
 * addresses are formatted with inet_ntop; other families and IPv6 link-local addresses are
 * skipped. An address seen on several entries is kept once, in first-seen order. If getifaddrs
 * fails, the result is empty.
 */
#include "plugins/rtc/addresses.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace rtc {

std::vector<std::string> local_addresses() {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return out;
    }
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // An entry may carry no address at all, so that is checked before its family is read.
        if (!i->ifa_addr || !(i->ifa_flags & IFF_UP)) {
            continue;
        }
        char text[INET6_ADDRSTRLEN] = {};
        if (i->ifa_addr->sa_family == AF_INET) {
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text,
                      sizeof text);
        } else if (i->ifa_addr->sa_family == AF_INET6) {
            const in6_addr& a = reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr;
            if (IN6_IS_ADDR_LINKLOCAL(&a)) {
                continue;
            }
            inet_ntop(AF_INET6, &a, text, sizeof text);
        } else {
            continue;
        }
        if (std::find(out.begin(), out.end(), text) == out.end()) {
            out.emplace_back(text);
        }
    }
    // Freed after the loop; out holds copies of the text, so it outlives the list.
    freeifaddrs(list);
    return out;
}

} // namespace rtc
