#pragma once
// The root state scope: holders of shared state are created on first read, owned by the scope and destroyed
// with it (newest first). A provider is a named recipe; tests and start-up replace a recipe with an override.

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class StateScope;

template <class T>
struct Provider {
    const char* name;
    std::function<std::unique_ptr<T>(StateScope&)> create;
    // For a process-wide singleton: when set, the scope yields this object and does not own it.
    std::function<T*()> shared = nullptr;
};

class StateScope : public QObject {
    Q_OBJECT
public:
    explicit StateScope(QObject* parent = nullptr) : QObject(parent) {}
    ~StateScope() override;

    // The holder behind `provider`, created on first read.
    template <class T>
    T* read(const Provider<T>& provider) {
        const void* key = &provider;
        if (auto it = entries_.find(key); it != entries_.end()) return static_cast<T*>(it->second.object);
        if (auto ov = overrides_.find(key); ov != overrides_.end()) {
            void* made = ov->second(*this);
            return static_cast<T*>(made);
        }
        if (provider.shared) {
            T* single = provider.shared();
            adopt(key, single, [] {});
            return single;
        }
        std::unique_ptr<T> created = provider.create(*this);
        T* raw = created.get();
        adopt(key, raw, [p = created.release()]() { delete p; });
        return raw;
    }

    // Is the holder already made?
    template <class T>
    bool has(const Provider<T>& provider) const {
        return entries_.count(&provider) != 0;
    }

    // Replace the recipe: the scope owns what `factory` makes.
    template <class T, class F>
    void overrideWith(const Provider<T>& provider, F factory) {
        const void* key = &provider;
        overrides_[key] = [this, key, factory](StateScope& scope) -> void* {
            std::unique_ptr<T> created = factory(scope);
            T* raw = created.get();
            adopt(key, raw, [p = created.release()]() { delete p; });
            return raw;
        };
    }

    // Replace the recipe with an object that somebody else owns and that outlives the scope.
    template <class T>
    void overrideWithValue(const Provider<T>& provider, T* value) {
        const void* key = &provider;
        overrides_[key] = [this, key, value](StateScope&) -> void* {
            adopt(key, value, [] {});
            return value;
        };
    }

private:
    struct Entry {
        void* object;
        std::function<void()> destroy;
    };
    void adopt(const void* key, void* object, std::function<void()> destroy) {
        entries_[key] = Entry{object, std::move(destroy)};
        order_.push_back(key);
    }

    std::unordered_map<const void*, Entry> entries_;
    std::unordered_map<const void*, std::function<void*(StateScope&)>> overrides_;
    std::vector<const void*> order_;
};

// The main page's handle to the root scope: absent until the main page exists. It also names the view
// context (a widget, seen here only as a QObject) on which dialogs and messages open.
namespace root_state {
StateScope* rootStateRef();
QObject* rootViewContext();
void setRootStateRef(StateScope* scope, QObject* viewContext);
}  // namespace root_state
