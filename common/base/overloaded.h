#pragma once

// Builds one visitor out of lambdas, one per alternative of a variant:
//
//     std::visit(overloaded {
//         [](const ServiceRefused &refusal) { ... },
//         [](const auto &other) { ... },
//     }, outcome);
//
// A visitor that leaves an alternative out does not compile, so a new
// outcome is handled everywhere before the program builds again.

template <typename... Handlers>
struct overloaded : Handlers... {
    using Handlers::operator()...;
};
