// What a screen reader hears of the window over the real accessibility bus (AT-SPI). The
// window runs in a process of its own (tests/support/atspi_window.cpp, the program's window
// among the fakes) on an X server, a session bus and an accessibility bus that this test starts
// for itself; this process listens and looks as a screen reader does, through libatspi.
#include "tests/support/child_linux.h"
#include "tests/support/shared.h"

#include <atspi/atspi.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using child::Child;

// libatspi's events, run while a child is waited for.
void RunEvents()
{
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

struct Unref {
    void operator()(void *object) const { g_object_unref(object); }
};
using Object = std::unique_ptr<AtspiAccessible, Unref>;

std::string Take(gchar *text)
{
    std::string s = text ? text : "";
    g_free(text);
    return s;
}

std::string Name(AtspiAccessible *a)
{
    return Take(atspi_accessible_get_name(a, nullptr));
}

AtspiRole Role(AtspiAccessible *a)
{
    return atspi_accessible_get_role(a, nullptr);
}

std::vector<Object> Children(AtspiAccessible *a)
{
    atspi_accessible_clear_cache(a); // as it is now
    std::vector<Object> children;
    const int count = atspi_accessible_get_child_count(a, nullptr);
    for (int i = 0; i < count; ++i)
        if (AtspiAccessible *child = atspi_accessible_get_child_at_index(a, i, nullptr))
            children.emplace_back(child);
    return children;
}

// What was heard, as a reader would note it: "focus #1 NAME", "selected #0 on" or "off" for
// list items, "focus menu item NAME", and "name NAME" for labels.
std::vector<std::string> heard;
// The window being listened to: events that reach the listener late from the one before it, as
// it closed, are not this window's.
pid_t listenedTo = 0;

void Hear(AtspiEvent *event, void *)
{
    AtspiAccessible *source = event->source;
    atspi_accessible_clear_cache(source); // read what it says now
    if (atspi_accessible_get_process_id(source, nullptr) != guint(listenedTo)) {
        g_boxed_free(ATSPI_TYPE_EVENT, event);
        return;
    }
    const AtspiRole role = Role(source);
    const std::string type = event->type ? event->type : "";
    const std::string index =
        '#' + std::to_string(atspi_accessible_get_index_in_parent(source, nullptr));
    if (role == ATSPI_ROLE_LIST_ITEM && type == "focus:")
        heard.push_back("focus " + index + ' ' + Name(source));
    else if (role == ATSPI_ROLE_MENU_ITEM && type == "focus:")
        heard.push_back("focus menu item " + Name(source));
    else if (role == ATSPI_ROLE_LIST_ITEM && type == "object:state-changed:selected")
        heard.push_back("selected " + index + (event->detail1 ? " on" : " off"));
    else if (role == ATSPI_ROLE_LABEL && type == "object:property-change:accessible-name")
        heard.push_back("name " + Name(source));
    g_boxed_free(ATSPI_TYPE_EVENT, event); // the listener's to free
}

class Atspi : public ::testing::Test
{
protected:
    // The X server, the session bus and the accessibility bus with its registry, and the
    // listener, once for the suite: the window reads which events are listened for as it starts.
    static void SetUpTestSuite()
    {
        why_ = StartBuses();
        if (!why_.empty())
            return;
        listener_ = atspi_event_listener_new(Hear, nullptr, nullptr);
        for (const char *type :
             {"focus:", "object:state-changed:selected", "object:property-change:accessible-name"})
            if (!atspi_event_listener_register(listener_, type, nullptr))
                why_ = std::string("cannot listen for ") + type;
    }

    static void TearDownTestSuite()
    {
        if (listener_) {
            g_object_unref(listener_);
            listener_ = nullptr;
        }
        if (atspiUp_)
            atspi_exit();
        atspiUp_ = false;
        launcher_.Stop();
        session_.Stop();
        x_.Stop();
        if (!runtime_.empty())
            std::filesystem::remove_all(runtime_);
    }

    void SetUp() override
    {
        if (!why_.empty())
            QP_SKIP_OR_FAIL(why_);
        const std::string failed =
            window_.Start({QP_ATSPI_WINDOW, "-platform", "xcb"}, STDOUT_FILENO, /*input*/ true);
        ASSERT_EQ(failed, "");
        ASSERT_EQ(window_.ReadLine(30s, RunEvents), std::optional<std::string>("ready"));
        listenedTo = window_.Pid();
        // The application as the registry lists it, once its bridge has joined.
        const auto until = Clock::now() + 20s;
        while (!app_ && Clock::now() < until) {
            Object desktop(atspi_get_desktop(0));
            for (Object &app : Children(desktop.get()))
                if (atspi_accessible_get_process_id(app.get(), nullptr) == guint(window_.Pid()))
                    app_ = std::move(app);
            if (!app_)
                window_.ReadLine(50ms, RunEvents);
        }
        ASSERT_TRUE(app_) << "the window's application never reached the accessibility bus";
        for (Object &child : Children(app_.get()))
            if (Role(child.get()) == ATSPI_ROLE_FRAME)
                frame_ = std::move(child);
        ASSERT_TRUE(frame_);
        EXPECT_EQ(Name(frame_.get()), "Ping - Quintarel");
    }

    void TearDown() override
    {
        frame_.reset();
        app_.reset();
        // It lingers half a second after its input for the bridge's key events, longer under
        // the sanitizers.
        const int status = window_.Stop({5s, 5s});
        heard.clear();
        // Ended by its input's end, with nothing for the sanitizers to report.
        if (status != -1) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        }
    }

    std::string Send(const std::string &command)
    {
        EXPECT_TRUE(window_.Write(command + '\n'));
        return window_.ReadLine(20s, RunEvents).value_or("(no answer to " + command + ")");
    }

    // Everything the window sent before its last answer, heard: it comes over the window's one
    // connection to the bus, so it arrives before the answer to a question asked now.
    void Settle()
    {
        AtspiComponent *component = atspi_accessible_get_component_iface(frame_.get());
        ASSERT_TRUE(component);
        g_free(atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr));
        g_object_unref(component);
        for (int i = 0; i < 5; ++i) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            std::this_thread::sleep_for(10ms);
        }
    }

    // The control of the window with this role and name.
    Object Control(AtspiRole role, const std::string &name)
    {
        for (Object &child : Children(frame_.get()))
            if (Role(child.get()) == role && Name(child.get()) == name)
                return std::move(child);
        return nullptr;
    }

    // Ticks answered in 5, 6, 7 ... ms, then the focus on the list, none of it heard.
    void ListOf(int lines)
    {
        ASSERT_EQ(Send("start"), "ok");
        for (int i = 0; i < lines; ++i)
            ASSERT_EQ(Send("tick 0 " + std::to_string(5 + i)), "ok");
        ASSERT_EQ(Send("key Tab, Tab"), "ok"); // past the button to the list
        Settle();
        heard.clear();
    }

    Object app_, frame_;

private:
    static std::string StartBuses()
    {
        const char *launcher = "/usr/libexec/at-spi-bus-launcher";
        if (::access(launcher, X_OK) != 0)
            return std::string("no ") + launcher + " (Debian's at-spi2-core)";
        // Sockets and files of the buses in a folder of this test's own.
        char folder[] = "/tmp/qp-atspi-XXXXXX";
        if (!::mkdtemp(folder))
            return std::string("no folder: ") + std::strerror(errno);
        runtime_ = folder;
        ::setenv("XDG_RUNTIME_DIR", folder, 1);

        std::string failed;
        const std::optional<std::string> display =
            child::StartXvfb(x_, "800x600x24", failed, RunEvents);
        if (!display)
            return failed;
        ::setenv("DISPLAY", (':' + *display).c_str(), 1);

        failed =
            session_.Start({"dbus-daemon", "--session", "--nofork", "--print-address=3"}, 3, false);
        if (!failed.empty())
            return failed;
        const std::optional<std::string> address = session_.ReadLine(20s, RunEvents);
        if (!address || address->empty())
            return "the session bus did not start";
        // Named outright, for root too: nothing is looked up from the user's own session.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
        ::unsetenv("AT_SPI_BUS_ADDRESS");

        failed = launcher_.Start({launcher, "--launch-immediately"}, -1, false);
        if (!failed.empty())
            return failed;
        // The launcher answers on the session bus once the accessibility bus is up; libatspi
        // asks it for that bus's address.
        for (auto until = Clock::now() + 20s; Clock::now() < until;
             std::this_thread::sleep_for(50ms)) {
            if (!BusNamed("org.a11y.Bus"))
                continue;
            if (atspi_init() > 1)
                return "libatspi did not start";
            atspiUp_ = true;
            ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
            ::unsetenv("QT_QPA_PLATFORM");
            return {};
        }
        return "the accessibility bus launcher did not start";
    }

    static bool BusNamed(const char *name)
    {
        DBusError error;
        dbus_error_init(&error);
        DBusConnection *bus =
            dbus_connection_open_private(std::getenv("DBUS_SESSION_BUS_ADDRESS"), &error);
        bool owned = false;
        if (bus && dbus_bus_register(bus, &error))
            owned = dbus_bus_name_has_owner(bus, name, &error);
        dbus_error_free(&error);
        if (bus) {
            dbus_connection_close(bus);
            dbus_connection_unref(bus);
        }
        return owned;
    }

    static inline std::string why_, runtime_;
    static inline Child x_, session_, launcher_;
    static inline bool atspiUp_ = false;
    static inline AtspiEventListener *listener_ = nullptr;
    Child window_;
};

TEST_F(Atspi, ArrowsShiftArrowsAndCtrlAInTheListAreHeard)
{
    ListOf(3);
    const std::string line = "Reply from 10.1.2.3, ";
    struct Step {
        const char *keys;
        std::vector<std::string> heard;
    };
    const Step steps[] = {
        {"Down", {"selected #0 on", "focus #0 " + line + "5 ms, ip success"}},
        {"Down", {"selected #1 on", "selected #0 off", "focus #1 " + line + "6 ms, ip success"}},
        {"Shift+Down", {"selected #2 on", "focus #2 " + line + "7 ms, ip success"}},
        {"Ctrl+A", {"selected #0 on"}}, // the last line was current already
        {"Home",
         {"selected #0 on", "selected #1 off", "selected #2 off",
          "focus #0 " + line + "5 ms, ip success"}},
        {"Up", {}}, // nothing moves
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.keys);
        ASSERT_EQ(Send(std::string("key ") + step.keys), "ok");
        Settle();
        EXPECT_EQ(heard, step.heard);
        heard.clear();
    }
}

TEST_F(Atspi, TheOpenMenuAndItsItemsAreOnTheBus)
{
    ListOf(2);
    ASSERT_EQ(Children(app_.get()).size(), 1u); // the window alone
    ASSERT_EQ(Send("key Shift+F10"), "ok");
    Settle();
    std::vector<Object> windows = Children(app_.get());
    ASSERT_EQ(windows.size(), 2u);
    AtspiAccessible *menu = windows[1].get();
    EXPECT_EQ(Role(menu), ATSPI_ROLE_POPUP_MENU);
    Object parent(atspi_accessible_get_parent(menu, nullptr));
    ASSERT_TRUE(parent);
    EXPECT_EQ(Role(parent.get()), ATSPI_ROLE_APPLICATION);
    std::vector<std::string> items;
    for (Object &item : Children(menu))
        items.push_back(Take(atspi_accessible_get_role_name(item.get(), nullptr)) + ": " +
                        Name(item.get()));
    EXPECT_EQ(items,
              (std::vector<std::string>{
                  "menu item: Copy", "menu item: Copy All", "separator: ", "menu item: Select All",
                  "separator: ", "menu item: Details\u2026", "menu item: Save As\u2026",
                  "menu item: Notify when the host goes down or comes back"}));
    // Moving through it is heard, item by item.
    heard.clear();
    ASSERT_EQ(Send("key Down, Down"), "ok");
    Settle();
    EXPECT_EQ(heard,
              (std::vector<std::string>{"focus menu item Copy", "focus menu item Copy All"}));
    ASSERT_EQ(Send("key Escape"), "ok");
    Settle();
    EXPECT_EQ(Children(app_.get()).size(), 1u);
}

TEST_F(Atspi, UnchangedLabelsSayNothing)
{
    ASSERT_EQ(Send("start"), "ok");
    ASSERT_EQ(Send("tick 0 5"), "ok");
    Settle();
    EXPECT_EQ(heard, (std::vector<std::string>{"name Results : 100% Success & 0% Loss.",
                                               "name Average Time : 5ms"}));
    heard.clear();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Send("tick 0 5"), "ok");
    Settle();
    EXPECT_EQ(heard, std::vector<std::string>{});
    // A loss changes the percentages, and is heard: the silence above was no deafness.
    ASSERT_EQ(Send("tick 11010 0"), "ok");
    Settle();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0], "name Results : 80% Success & 20% Loss.");
}

// The targets of the accessible's relations of one type, by name.
std::vector<std::string> Related(AtspiAccessible *a, AtspiRelationType type)
{
    std::vector<std::string> names;
    GArray *relations = atspi_accessible_get_relation_set(a, nullptr);
    if (!relations)
        return names;
    for (guint i = 0; i < relations->len; ++i) {
        AtspiRelation *r = g_array_index(relations, AtspiRelation *, i);
        if (atspi_relation_get_relation_type(r) == type)
            for (gint k = 0; k < atspi_relation_get_n_targets(r); ++k) {
                Object target(atspi_relation_get_target(r, k));
                names.push_back(target ? Name(target.get()) : "(none)");
            }
        g_object_unref(r);
    }
    g_array_free(relations, TRUE);
    return names;
}

// The Details window as a screen reader walks it: its controls in the order on screen, each
// figure's value labelled by its caption, the chart summing up what is in view, and the readout
// found from the chart and the chart from it.
TEST_F(Atspi, TheDetailsWindowReadsInOrderWithItsRelations)
{
    ASSERT_EQ(Send("start"), "ok");
    for (const char *tick : {"tick 0 5", "tick 11010 0", "tick 0 7"})
        ASSERT_EQ(Send(tick), "ok");
    ASSERT_EQ(Send("details"), "ok");
    Settle();
    Object details;
    for (auto until = Clock::now() + 10s; !details && Clock::now() < until; Settle())
        for (Object &window : Children(app_.get()))
            if (Role(window.get()) == ATSPI_ROLE_FRAME &&
                Name(window.get()) == "Details - localhost")
                details = std::move(window);
    ASSERT_TRUE(details);
    const std::vector<Object> controls = Children(details.get());
    // The figures first, name and value by turns, as they read on screen.
    const std::vector<std::pair<std::string, std::string>> figures{
        {"Sent:", "3"}, {"Answered:", "2"}, {"Lost:", "1"}};
    ASSERT_GT(controls.size(), 30u);
    for (std::size_t i = 0; i < figures.size(); ++i) {
        SCOPED_TRACE(figures[i].first);
        AtspiAccessible *name = controls[2 * i].get(), *value = controls[2 * i + 1].get();
        EXPECT_EQ(Name(name), figures[i].first);
        EXPECT_EQ(Name(value), figures[i].second);
        EXPECT_EQ(Related(value, ATSPI_RELATION_LABELLED_BY),
                  std::vector<std::string>{figures[i].first});
        EXPECT_EQ(Related(name, ATSPI_RELATION_LABEL_FOR),
                  std::vector<std::string>{figures[i].second});
    }
    // Every value has its caption; then the rest top to bottom, left to right.
    constexpr std::size_t kFigures = 17;
    for (std::size_t i = 0; i < kFigures; ++i)
        EXPECT_EQ(Related(controls[2 * i + 1].get(), ATSPI_RELATION_LABELLED_BY).size(), 1u)
            << Name(controls[2 * i + 1].get());
    std::vector<std::string> rest;
    for (std::size_t i = 2 * kFigures; i < controls.size(); ++i)
        rest.push_back(Take(atspi_accessible_get_role_name(controls[i].get(), nullptr)));
    EXPECT_EQ(rest, (std::vector<std::string>{"label", "combo box", "label", "push button", "chart",
                                              "label", "check box", "label", "combo box", "label",
                                              "combo box", "label", "list"}));
    // The chart: its summary of what is in view, and its readout.
    AtspiAccessible *chart = controls[2 * kFigures + 4].get();
    EXPECT_EQ(Name(chart), "Round-trip times");
    const std::string summary = Take(atspi_accessible_get_description(chart, nullptr));
    for (const char *said :
         {" in view, ", ": 3 echoes, 1 lost", "min 5 ms", "avg 6 ms", "max 7 ms"})
        EXPECT_NE(summary.find(said), std::string::npos) << said << " in " << summary;
    const std::string readout = Name(controls[2 * kFigures + 5].get());
    EXPECT_EQ(Related(chart, ATSPI_RELATION_CONTROLLER_FOR), std::vector<std::string>{readout});
    EXPECT_EQ(Related(controls[2 * kFigures + 5].get(), ATSPI_RELATION_CONTROLLED_BY),
              std::vector<std::string>{"Round-trip times"});
}

TEST_F(Atspi, TheBannersActionOpensTheHomePage)
{
    Object banner = Control(ATSPI_ROLE_IMAGE, "Quintarel Ping");
    ASSERT_TRUE(banner);
    AtspiAction *action = atspi_accessible_get_action_iface(banner.get());
    ASSERT_TRUE(action);
    EXPECT_EQ(atspi_action_get_n_actions(action, nullptr), 1);
    EXPECT_EQ(Take(atspi_action_get_name(action, 0, nullptr)), "open the home page");
    EXPECT_EQ(Send("shell"), "");
    EXPECT_TRUE(atspi_action_do_action(action, 0, nullptr));
    g_object_unref(action);
    const std::string opened =
        std::string("ShellExecuteA \"Open\" \"") + QP_HOME_PAGE + "\" null null 1";
    std::string calls;
    for (auto until = Clock::now() + 10s; calls.empty() && Clock::now() < until;)
        calls = Send("shell");
    EXPECT_EQ(calls, opened);
}

} // namespace
