#include "messages.h"

namespace nivlo::msg {

std::string format_message(std::string_view fmt, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(fmt.size() + 32);
    auto next = args.begin();
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] == '%' && i + 1 < fmt.size() && fmt[i + 1] == 's') {
            if (next != args.end()) out.append(*next++);
            ++i;
        } else {
            out.push_back(fmt[i]);
        }
    }
    return out;
}

} // namespace nivlo::msg
