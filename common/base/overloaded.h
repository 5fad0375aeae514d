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

template <typename... Handlers> struct overloaded : Handlers... {
    using Handlers::operator()...;
};

// Written out for clang before 17, which does not deduce an aggregate's
// arguments from its bases by itself.
template <typename... Handlers> overloaded(Handlers...) -> overloaded<Handlers...>;
