#pragma once

#include <memory>
#include <type_traits>
#include <utility>

// Holds its target weakly and forwards calls while the target lives. A registry that keeps
// proxies (such as the MQTT client's listener list) never keeps the real listeners alive;
// a call through a proxy whose target is gone does nothing and yields a default value.
template <typename T>
class QBWeakProxy {
public:
    explicit QBWeakProxy(std::weak_ptr<T> target) : m_target(std::move(target)) {}

    static std::shared_ptr<QBWeakProxy> proxyWithTarget(const std::shared_ptr<T>& target) {
        return std::make_shared<QBWeakProxy>(target);
    }

    std::shared_ptr<T> target() const { return m_target.lock(); }

    // Runs fn(target) while the target lives; otherwise returns a value-initialised result.
    template <typename Fn>
    auto invoke(Fn&& fn) const -> std::invoke_result_t<Fn, T&> {
        using Result = std::invoke_result_t<Fn, T&>;
        if (std::shared_ptr<T> strong = m_target.lock()) {
            return std::forward<Fn>(fn)(*strong);
        }
        if constexpr (!std::is_void_v<Result>) {
            return Result{};
        }
    }

    // Equal when both point at the same live target.
    bool isEqual(const QBWeakProxy& other) const {
        auto mine = target();
        return mine && mine == other.target();
    }

private:
    std::weak_ptr<T> m_target;
};
