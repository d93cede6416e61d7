/*
 * Hosts the app's pages in GTK windows, one WebKit view to a window, and serves what they ask for.
 * A page's call enters at on_message, is checked in on_call and goes to shell_operation or the
 * command handler; its answer returns through a ReplyFn that posts to the main thread. Events are
 * encoded on the calling thread, posted, and handed to a function in the bridge's script world.
 * The Shell owns windows and menus and touches them on the main thread without a lock, so it must
 * be constructed on the thread that later calls run.
 */
#include "shell/shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <map>
#include <thread>

#include "shell/bridge_protocol.hpp"
#include "shell/file_stream.hpp"
#include "shell/font_hinting.hpp"
#include "shell/latest_only.hpp"
#include "shell/menu_model.hpp"
#include "shell/page_ends.hpp"
#include "shell/scripted_chooser.hpp"

namespace tavix_shell {

namespace {

constexpr const char* kWorld = "tavix-bridge";
// The signal name in create_window spells this handler name out again after its `::`, so the two
// have to change together or no message arrives.
constexpr const char* kHandler = "tavix";
constexpr guint kPageMemoryLimitMiB = 240;

std::string app_url(const std::string& page) { return std::string(kAppOrigin) + "/" + page; }

// on_decide_policy also lets a view show previews, local pages and about:blank, so calls and
// events test the view's current address here. The slash belongs to the prefix: without it, a host
// name that merely begins like the app's own would match. A view with no address yet counts as
// outside.
bool on_app_origin(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri && std::string_view(uri).starts_with(std::string(kAppOrigin) + "/");
}

// Answers a scheme request from either a file, streamed, or a body held in memory. The request
// itself is only borrowed; the response and the stream are released here once WebKit has its own
// references.
void finish_scheme(WebKitURISchemeRequest* req, SchemeResponse r, bool cors) {
  GInputStream* stream = nullptr;
  gint64 length = 0;
  if (r.file) {
    // A length above the signed maximum would turn negative in the cast, and WebKit reads -1 as an
    // unknown length.
    length = static_cast<gint64>(std::min<uint64_t>(r.file->length(), G_MAXINT64));
    stream = file_body_stream(std::move(*r.file));
    r.file.reset();
  } else {
    // The bytes are not copied: GBytes points into this heap string and deletes it when the last
    // reference goes, which may be long after this function has returned.
    auto* body = new std::string(std::move(r.body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    stream = g_memory_input_stream_new_from_bytes(bytes);
    length = static_cast<gint64>(g_bytes_get_size(bytes));
    g_bytes_unref(bytes);
  }
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(resp, static_cast<guint>(r.status), nullptr);
  webkit_uri_scheme_response_set_content_type(resp, r.content_type.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The page's `content-type` stays empty without the header itself.
  soup_message_headers_replace(h, "Content-Type", r.content_type.c_str());
  if (cors) soup_message_headers_replace(h, "Access-Control-Allow-Origin", std::string(kAppOrigin).c_str());
  // These come last and replace by name, so a header the responder set itself wins over the
  // content type and origin written above. The response takes ownership of `h`, which is why it is
  // not freed here.
  for (const auto& [name, value] : r.headers) soup_message_headers_replace(h, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(resp, h);
  webkit_uri_scheme_request_finish_with_response(req, resp);
  g_object_unref(resp);
  g_object_unref(stream);
}

// One pending answer to a page's call.
struct PendingReply {
  // Both are referenced in the constructor and released on the main thread, because the last
  // holder of a reply may be a worker thread.
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  // Set by the first answer. It is atomic since two threads may try to answer the same call.
  std::atomic<bool> done{false};
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c) : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  // Runs when the last copy of the ReplyFn is gone. If nobody answered, the page would wait on its
  // promise for good, so it is sent a failure instead. The lambda takes the raw pointers and the
  // flag by value, as this object no longer exists when the main loop gets to it.
  ~PendingReply() {
    bool answered = done.load();
    WebKitScriptMessageReply* r = reply;
    JSCContext* c = context;
    post_to_main([r, c, answered] {
      if (!answered) {
        std::string e = reply_envelope(false, Json("The call was dropped before it was answered."));
        JSCValue* v = jsc_value_new_string(c, e.c_str());
        webkit_script_message_reply_return_value(r, v);
        g_object_unref(v);
      }
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    });
  }
};

// Wraps the pending reply in a function that may be copied, kept and called from another thread.
// The first call wins: exchange returns false to it and true to later ones, which do nothing. The
// posted lambda holds `p`, so the destructor cannot run before the answer has been handed over.
ReplyFn make_reply(std::shared_ptr<PendingReply> p) {
  return [p](bool ok, const Json& value) {
    if (p->done.exchange(true)) return;
    std::string envelope = reply_envelope(ok, value);
    post_to_main([p, envelope] {
      JSCValue* v = jsc_value_new_string(p->context, envelope.c_str());
      webkit_script_message_reply_return_value(p->reply, v);
      g_object_unref(v);
    });
  };
}

// A missing key, a value of another type and arguments that are no object all give the empty
// string, so callers cannot tell these apart from an empty text.
std::string string_arg(const Json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Accepts JSON integers alone: 3 gives 3, while 3.0 and "3" give nothing and the caller reports
// the id as missing.
std::optional<long long> rid_arg(const Json& args) {
  auto it = args.find("rid");
  if (it == args.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<long long>();
}

}  // namespace

namespace {
// Holds the default id, which matches no running thread, until the Shell's constructor stores the
// real one. Before that, on_main_thread is false everywhere.
std::atomic<std::thread::id> main_thread{};
}

bool on_main_thread() { return std::this_thread::get_id() == main_thread.load(); }

// Queues `f` for the GTK loop and returns at once, even when called on the main thread. Sources of
// equal priority run in the order they were added, and shell_operation relies on that to answer a
// page before closing its window. The function is deleted by the destroy notify, so it is freed
// even if the source is removed without having run.
void post_to_main(std::function<void()> f) {
  auto* heap = new std::function<void()>(std::move(f));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        try {
          (*static_cast<std::function<void()>*>(p))();
        } catch (...) {
          // Nothing may escape into GTK's loop.
        }
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// State of one open window. The Shell owns it through windows_, and the signal handlers hold its
// raw address, which stays put when the vector grows because the vector stores pointers.
// on_destroy ends its life.
struct Shell::Window {
  Shell* shell = nullptr;
  std::string label;
  unsigned long long serial = 0;  // never reused, unlike the label or the address
  std::string page;               // below the app's origin, as the window opened it
  // Raised by load_again and give_up, so an answer still under way from an earlier page can be
  // recognised and ignored. The first page counts as 0.
  unsigned long long loads = 0;   // pages loaded into the view so far
  LatestOnly latest;              // of the page now loaded
  PageEnds ends;
  GtkWidget* stopped = nullptr;   // what the window shows when it gave up on its page
  GtkWidget* window = nullptr;
  GtkWidget* box = nullptr;
  GtkWidget* menubar = nullptr;
  // The context menu shown last. It stays alive after the call that opened it and is destroyed by
  // the next popup or with the window.
  GtkWidget* popup = nullptr;
  WebKitWebView* view = nullptr;
  // Menu the bar was built from, or 0 while the window has no bar. Changes to a menu's entries
  // find the bars to update through it.
  long long bar_rid = 0;
  // Item id to widget, for the present bar. The widgets belong to the bar, so this must be emptied
  // whenever the bar is destroyed.
  std::map<std::string, GtkWidget*> bar_items;
};

// The model of a menu, which the page knows by `rid`. Widgets are built from it on demand, and
// later changes are written here first, so a popup opened afterwards shows them.
struct Shell::MenuResource {
  long long rid = 0;
  std::vector<MenuEntry> items;
};

// What the C callbacks reach of the shell.
struct ShellAccess {
  // What a menu item needs when it is activated. It carries labels and ids instead of pointers,
  // since the window or the menu may be gone by then; both are looked up afresh. `predefined` is
  // empty for the app's own items. The signal closure owns it.
  struct ItemData {
    Shell* shell;
    long long rid;
    std::string id;
    std::string window;
    std::string predefined;
  };

  static Shell::Window* find(Shell& s, const std::string& label) {
    for (auto& w : s.windows_)
      if (w->label == label) return w.get();
    return nullptr;
  }

  static std::vector<std::unique_ptr<Shell::Window>>& windows(Shell& s) { return s.windows_; }

  static Shell::MenuResource* menu(Shell& s, long long rid) {
    for (auto& m : s.menus_)
      if (m->rid == rid) return m.get();
    return nullptr;
  }

  // Predefined items are carried out here; the app's own are reported to the pages as a
  // `menu-action` event with the menu's rid and the item's id. The event is still sent if the menu
  // resource has been closed while its widgets live on.
  static void on_item(GtkMenuItem* item, gpointer data) {
    auto* d = static_cast<ItemData*>(data);
    Shell& s = *d->shell;
    // Setting a check item from code raises the same signal as a click. Without this guard,
    // set_checked would come back to the page as if the user had chosen the item.
    if (s.updating_menu_) return;
    if (!d->predefined.empty()) {
      predefined(s, d->window, d->predefined);
      return;
    }
    // GTK has already flipped the mark when this handler runs, so the widget's state is the new
    // one. It is copied into the model to keep is_checked and later popups right.
    if (GTK_IS_CHECK_MENU_ITEM(item))
      if (auto* m = menu(s, d->rid))
        if (auto* e = find_item(m->items, d->id)) e->checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
    Json p = Json::object();
    p["rid"] = d->rid;
    p["id"] = d->id;
    s.emit("menu-action", std::move(p));
  }

  static void predefined(Shell& s, const std::string& label, const std::string& name) {
    Shell::Window* w = find(s, label);
    if (!w) return;
    static const std::pair<const char*, const char*> editing[] = {
        {"Cut", WEBKIT_EDITING_COMMAND_CUT},     {"Copy", WEBKIT_EDITING_COMMAND_COPY},
        {"Paste", WEBKIT_EDITING_COMMAND_PASTE}, {"SelectAll", WEBKIT_EDITING_COMMAND_SELECT_ALL},
        {"Undo", WEBKIT_EDITING_COMMAND_UNDO},   {"Redo", WEBKIT_EDITING_COMMAND_REDO},
    };
    for (const auto& [n, cmd] : editing)
      if (name == n) {
        webkit_web_view_execute_editing_command(w->view, cmd);
        return;
      }
    if (name == "Minimize") gtk_window_iconify(GTK_WINDOW(w->window));
    if (name == "CloseWindow") s.request_close(label);
    if (name == "Quit") {
      // The labels are copied first, so the loop does not depend on windows_ staying unchanged
      // while windows are asked to close.
      std::vector<std::string> labels;
      for (auto& x : s.windows_) labels.push_back(x->label);
      for (auto& l : labels) s.request_close(l);
    }
  }

  // Appends one widget per entry to `shell`, calling itself for submenus with the same rid, window
  // and index. An index is passed for menu bars, whose items are changed later by id; popups pass
  // null, as they are built anew each time.
  static void build(Shell& s, GtkMenuShell* shell, const std::vector<MenuEntry>& items, long long rid,
                    const std::string& window, std::map<std::string, GtkWidget*>* index) {
    for (const MenuEntry& e : items) {
      GtkWidget* item = nullptr;
      switch (e.kind) {
        case MenuEntry::Kind::Separator:
          item = gtk_separator_menu_item_new();
          break;
        case MenuEntry::Kind::Submenu: {
          item = gtk_menu_item_new_with_mnemonic(mnemonic_label(e.text).c_str());
          GtkWidget* sub = gtk_menu_new();
          build(s, GTK_MENU_SHELL(sub), e.items, rid, window, index);
          gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
          gtk_widget_set_sensitive(item, e.enabled);
          break;
        }
        case MenuEntry::Kind::Predefined: {
          static const std::pair<const char*, const char*> labels[] = {
              {"Cut", "Cu_t"},     {"Copy", "_Copy"},          {"Paste", "_Paste"}, {"SelectAll", "Select _All"},
              {"Undo", "_Undo"},   {"Redo", "_Redo"},          {"Quit", "_Quit"},   {"Minimize", "Mi_nimize"},
              {"CloseWindow", "_Close Window"},
          };
          const char* text = nullptr;
          for (const auto& [n, l] : labels)
            if (e.predefined == n) text = l;
          if (!text) continue;  // the Mac's application items have no place here
          item = gtk_menu_item_new_with_mnemonic(text);
          g_signal_connect_data(item, "activate", G_CALLBACK(on_item),
                                new ItemData{&s, rid, std::string(), window, e.predefined},
                                [](gpointer p, GClosure*) { delete static_cast<ItemData*>(p); }, GConnectFlags(0));
          break;
        }
        case MenuEntry::Kind::Item:
        case MenuEntry::Kind::Check: {
          std::string text = mnemonic_label(e.text);
          item = e.kind == MenuEntry::Kind::Check ? gtk_check_menu_item_new_with_mnemonic(text.c_str())
                                                  : gtk_menu_item_new_with_mnemonic(text.c_str());
          // Done before the signal is connected, so an item that starts out checked does not
          // report itself as chosen.
          if (e.kind == MenuEntry::Kind::Check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), e.checked);
          gtk_widget_set_sensitive(item, e.enabled);
          if (auto acc = gtk_accelerator(e.accelerator)) {
            guint key = 0;
            GdkModifierType mods{};
            gtk_accelerator_parse(acc->c_str(), &key, &mods);
            GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
            // This draws the shortcut next to the text. No accelerator group is attached here, so
            // the key press itself does not reach the item through GTK. A text that does not parse
            // leaves `key` at 0 and nothing is drawn.
            if (key && GTK_IS_ACCEL_LABEL(child)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), key, mods);
          }
          g_signal_connect_data(item, "activate", G_CALLBACK(on_item), new ItemData{&s, rid, e.id, window, {}},
                                [](gpointer p, GClosure*) { delete static_cast<ItemData*>(p); }, GConnectFlags(0));
          // If two items share an id, the later widget replaces the earlier one in the index and
          // alone receives later changes.
          if (index) (*index)[e.id] = item;
          break;
        }
      }
      gtk_menu_shell_append(shell, item);
    }
  }

  // Scheme requests.
  static void on_app_scheme(WebKitURISchemeRequest* req, gpointer data) {
    Shell& s = *static_cast<Shell*>(data);
    const char* path = webkit_uri_scheme_request_get_path(req);
    Served sv = serve(s.config_.assets, path ? path : "", s.config_.csp);
    SchemeResponse r;
    r.status = sv.status;
    r.content_type = sv.content_type;
    r.body = std::move(sv.body);
    if (sv.csp) r.headers.emplace_back("Content-Security-Policy", *sv.csp);
    finish_scheme(req, std::move(r), false);
  }

  // Passes a preview request to the installed handler, which may answer later and from another
  // thread. Responses carry the app's origin in their CORS header, because previews live under a
  // scheme of their own and the app's pages could not read them otherwise.
  static void on_preview_scheme(WebKitURISchemeRequest* req, gpointer data) {
    Shell& s = *static_cast<Shell*>(data);
    if (!s.scheme_handler_) {
      SchemeResponse none;
      none.status = 404;
      none.body = "Not found.";
      none.headers.emplace_back("X-Content-Type-Options", "nosniff");
      finish_scheme(req, std::move(none), true);
      return;
    }
    SchemeRequest r;
    const char* uri = webkit_uri_scheme_request_get_uri(req);
    const char* path = webkit_uri_scheme_request_get_path(req);
    const char* method = webkit_uri_scheme_request_get_http_method(req);
    r.uri = uri ? uri : "";
    r.path = path ? path : "";
    r.method = method ? method : "GET";
    if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(req)) {
      SoupMessageHeadersIter it;
      soup_message_headers_iter_init(&it, h);
      const char *name, *value;
      while (soup_message_headers_iter_next(&it, &name, &value)) r.headers.emplace_back(name, value);
    }
    // The extra reference keeps the request alive until it is answered. Its deleter posts the
    // release, as the last copy of `respond` may be dropped on a worker thread while GObject work
    // for WebKit belongs on the main one.
    auto held = std::shared_ptr<WebKitURISchemeRequest>(
        WEBKIT_URI_SCHEME_REQUEST(g_object_ref(req)), [](WebKitURISchemeRequest* p) {
          post_to_main([p] { g_object_unref(p); });
        });
    auto answered = std::make_shared<std::atomic<bool>>(false);
    r.respond = [held, answered](SchemeResponse resp) {
      // A scheme request may be finished once; a second answer is dropped before it reaches
      // WebKit.
      if (answered->exchange(true)) return;
      post_to_main([held, resp = std::move(resp)]() mutable { finish_scheme(held.get(), std::move(resp), true); });
    };
    s.scheme_handler_(std::move(r));
  }

  // Entry point of a page's call. Returning TRUE tells WebKit that the reply is taken care of,
  // possibly later; if `fn` and its copies vanish unused, PendingReply sends the failure.
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* w = static_cast<Shell::Window*>(data);
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    ReplyFn fn = make_reply(pending);
    if (!jsc_value_is_string(value)) {
      fn(false, Json("The call is not valid JSON."));
      return TRUE;
    }
    char* text = jsc_value_to_string(value);
    std::string call(text ? text : "");
    g_free(text);
    w->shell->on_call(*w, call, fn);
    return TRUE;
  }

  // Refuses new windows and navigation to places not on the list, and leaves other decisions, such
  // as those on responses, to WebKit by returning FALSE. TRUE means that the decision has been
  // made here.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    std::string_view uri = webkit_uri_request_get_uri(request);
    // Frames may show previews and PDFs (the page's policy limits them);
    // anything else leaving the app's origin is refused.
    const std::string app = std::string(kAppOrigin) + "/";
    const std::string preview = std::string(kPreviewScheme) + "://";
    // Prefixes that end in a slash or colon cannot run on into a longer host name. The loopback
    // prefix therefore needs an explicit port, whichever it is, and about:blank has to match in
    // full.
    if (uri.starts_with(app) || uri.starts_with(preview) || uri.starts_with("http://127.0.0.1:") ||
        uri == "about:blank" || uri.starts_with("about:srcdoc"))
      return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // Returning null gives a script no new view, in step with the refusal of new windows in
  // on_decide_policy.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  // The page anew, telling it that it was reloaded; what the old page was
  // still being sent is dropped with it.
  static void load_again(Shell::Window& w) {
    w.latest = LatestOnly{};
    // Callbacks for the old page carry the former count and are ignored from here on, so they
    // cannot disturb the fresh LatestOnly.
    ++w.loads;
    webkit_web_view_load_uri(w.view, app_url(reloaded_page(w.page)).c_str());
  }

  // Maps WebKit's reason to a PageEnd and lets PageEnds decide, with the current time, whether to
  // reload, give up or do nothing. A reason other than a crash or the memory limit counts as asked
  // for.
  static void on_page_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* w = static_cast<Shell::Window*>(data);
    PageEnd how = reason == WEBKIT_WEB_PROCESS_CRASHED                    ? PageEnd::Crashed
                  : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? PageEnd::OverMemoryLimit
                                                                        : PageEnd::Asked;
    switch (w->ends.ended(how, PageEnds::Clock::now())) {
      case PageEnds::Answer::Reload:
        load_again(*w);
        break;
      case PageEnds::Answer::GiveUp:
        give_up(*w);
        break;
      case PageEnds::Answer::Nothing:
        break;
    }
  }

  // In place of the page: a sentence and a way to ask for it once more.
  static void give_up(Shell::Window& w) {
    if (w.stopped) return;
    // Counted like a load although nothing is loaded: late answers from the dead page must not
    // send further messages to it.
    ++w.loads;
    w.latest = LatestOnly{};
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
    GtkWidget* text = gtk_label_new(kGaveUpText);
    gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(text), 60);
    gtk_label_set_justify(GTK_LABEL(text), GTK_JUSTIFY_CENTER);
    GtkWidget* again = gtk_button_new_with_mnemonic("_Try again");
    gtk_widget_set_halign(again, GTK_ALIGN_CENTER);
    g_signal_connect(again, "clicked", G_CALLBACK(on_try_again), &w);
    gtk_box_pack_start(GTK_BOX(box), text, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), again, FALSE, FALSE, 0);
    gtk_widget_hide(GTK_WIDGET(w.view));
    gtk_box_pack_start(GTK_BOX(w.box), box, TRUE, TRUE, 0);
    gtk_widget_show_all(box);
    gtk_widget_grab_focus(again);
    w.stopped = box;
  }

  // Clears the record of past ends first, so the new attempt is judged afresh, then swaps the
  // notice for the view and loads the page.
  static void on_try_again(GtkButton*, gpointer data) {
    auto* w = static_cast<Shell::Window*>(data);
    w->ends.retry();
    // Destroyed after the click has been handled; it owns the button.
    GtkWidget* gone = w->stopped;
    // Reset before the reload, because give_up returns early while `stopped` is set and a page
    // that failed again would leave an empty window.
    w->stopped = nullptr;
    gtk_widget_hide(gone);
    g_idle_add(
        [](gpointer p) -> gboolean {
          gtk_widget_destroy(GTK_WIDGET(p));
          g_object_unref(p);
          return G_SOURCE_REMOVE;
        },
        g_object_ref(gone));
    gtk_widget_show(GTK_WIDGET(w->view));
    gtk_widget_grab_focus(GTK_WIDGET(w->view));
    load_again(*w);
  }

  // Answers a page's own window.close(). Destroying the window directly skips on_delete, so the
  // event handler hears Destroyed without a CloseRequested before it.
  static void on_view_close(WebKitWebView*, gpointer data) {
    auto* w = static_cast<Shell::Window*>(data);
    gtk_widget_destroy(w->window);
  }

  // Tells the event handler that a close was asked for, then returns FALSE, on which GTK goes on
  // to destroy the window. The handler's call has no say in that. The label and the shell are
  // taken beforehand, since the handler may destroy the window itself.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Shell::Window*>(data);
    Shell& s = *w->shell;
    std::string label = w->label;
    if (s.window_event_handler_) s.window_event_handler_(s, label, WindowEvent::CloseRequested);
    return FALSE;
  }

  // The one place where a Window leaves windows_, however its closing began. The event goes out
  // first, while the window can still be found by its label.
  static void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<Shell::Window*>(data);
    Shell& s = *w->shell;
    std::string label = w->label;
    if (s.window_event_handler_) s.window_event_handler_(s, label, WindowEvent::Destroyed);
    // Searched for only after the handler has run, because a window opened in the handler may have
    // moved the vector's contents and made an earlier iterator invalid.
    auto it = std::find_if(s.windows_.begin(), s.windows_.end(), [&](auto& p) { return p.get() == w; });
    if (it != s.windows_.end()) {
      // Taken out of the vector before the popup is destroyed, so callbacks set off by that no
      // longer find a half-dismantled window. The popup is not a child of the window's box and
      // needs destroying by itself.
      std::unique_ptr<Shell::Window> gone = std::move(*it);
      s.windows_.erase(it);
      if (gone->popup) gtk_widget_destroy(gone->popup);
    }
    // Checked last: a Destroyed handler that opens another window keeps the main loop running.
    if (s.windows_.empty()) gtk_main_quit();
  }

  // Gives the automation session the view of the window labelled `main`, creating that window if
  // there is none. Null means that no view could be made.
  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
    Shell& s = *static_cast<Shell*>(data);
    Shell::Window* w = find(s, "main");
    if (!w) {
      if (!s.create_window(main_window_spec())) return nullptr;
      w = find(s, "main");
    }
    return w ? w->view : nullptr;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(kProductName).c_str());
    webkit_application_info_set_version(info, 0, 1, 1);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), data);
  }

  // File choosers of the dialog plugin.
  struct ChooserData {
    ReplyFn reply;
    bool multiple;
  };

  // Cancelling or closing the dialog is a success with null, not an error. An accepted choice is a
  // list when several were allowed, even for one file, and a bare path otherwise.
  static void on_chooser_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* d = static_cast<ChooserData*>(data);
    Json answer = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
      GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
      Json list = Json::array();
      for (GSList* n = names; n; n = n->next) {
        // GTK gives names in the file system's encoding, while JSON strings must be UTF-8.
        char* utf8 = g_filename_display_name(static_cast<const char*>(n->data));
        list.push_back(std::string(utf8));
        g_free(utf8);
      }
      g_slist_free_full(names, g_free);
      if (d->multiple)
        answer = list;
      else if (!list.empty())
        answer = list[0];
    }
    d->reply(true, answer);
    delete d;
    gtk_widget_destroy(GTK_WIDGET(dialog));
  }

  // Opens the file dialog and returns at once; the answer follows from on_chooser_response. Saving
  // ignores `multiple`, as one name is asked for. Automated runs take the answer from a file when
  // the variable is set, but not for saving, which still shows the dialog.
  static void chooser(Shell::Window& w, const Json& args, const ReplyFn& reply, bool save) {
    Json opts = args.contains("options") && args["options"].is_object() ? args["options"] : Json::object();
    bool directory = opts.value("directory", false) == true;
    bool multiple = !save && opts.value("multiple", false) == true;
    if (!save && w.shell->options_.automation) {
      // Read anew on every call, so a test can change its answer between them.
      const char* file = g_getenv(kScriptedChooserVariable);
      if (file && *file) {
        auto answer = scripted_choice(file, multiple);
        if (!answer) return reply(false, Json(answer.error()));
        return reply(true, *answer);
      }
    }
    std::string title = string_arg(opts, "title");
    GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                              : GTK_FILE_CHOOSER_ACTION_OPEN;
    if (title.empty()) title = save ? "Save" : directory ? "Choose a folder" : "Open";
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), GTK_WINDOW(w.window), action, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open",
                                                    GTK_RESPONSE_ACCEPT, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), multiple);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
    // When saving, the default is the suggested file name; when opening, it is the folder to start
    // in.
    std::string start = string_arg(opts, "defaultPath");
    if (!start.empty()) {
      if (save)
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), start.c_str());
      else
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start.c_str());
    }
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), (new ChooserData{reply, multiple}));
    gtk_widget_show(dialog);
  }

  // Whatever way the box is closed, the page gets true, so it learns that the message was seen and
  // not which button did it.
  static void on_message_response(GtkDialog* dialog, gint, gpointer p) {
    auto* r = static_cast<ReplyFn*>(p);
    (*r)(true, Json(true));
    delete r;
    gtk_widget_destroy(GTK_WIDGET(dialog));
  }

  static void message(Shell::Window& w, const Json& args, const ReplyFn& reply) {
    std::string text = string_arg(args, "message");
    std::string title = string_arg(args, "title");
    std::string kind = string_arg(args, "kind");
    GtkMessageType type = kind == "error" ? GTK_MESSAGE_ERROR : kind == "warning" ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
    // The text goes through "%s" because GTK treats this argument as a format; a message such as
    // "100% done" would otherwise be misread.
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(w.window), GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s",
                                               text.c_str());
    if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), new ReplyFn(reply));
    gtk_widget_show(dialog);
  }
};

// Prepares what all windows share: the key, the two bridge scripts made from it, and one web
// context with its storage, schemes and memory limits. The context's settings have to be in place
// before create_window makes a view in it.
Shell::Shell(AppConfig config, ShellOptions options)
    : config_(std::move(config)), options_(std::move(options)), key_(launch_key()) {
  main_thread.store(std::this_thread::get_id());
  keep_font_widths();
  page_script_ = page_script(key_);
  isolated_script_ = isolated_script(key_);
  WebKitWebsiteDataManager* data = nullptr;
  // Without a storage directory the pages' data stays in memory and is gone when the program ends.
  if (options_.storage_dir.empty()) {
    data = webkit_website_data_manager_new_ephemeral();
  } else {
    std::string base = (options_.storage_dir / "data").string();
    std::string cache = (options_.storage_dir / "cache").string();
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                           cache.c_str(), nullptr);
  }
  // WebKit sets the page processes' memory limit from the machine (3 GiB
  // here), so they never came under pressure and kept what every PDF preview
  // left behind. Now a page process checks itself every 30 s, drops caches
  // it can spare past 108 MiB and releases all it can past 120 MiB; it is
  // never ended. Dropping caches from 80 MiB on, WebKit's own fraction, the
  // other previews came slower (bench/memory).
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kPageMemoryLimitMiB);
  // 240 MiB times 0.45 gives 108 MiB. The strict threshold keeps WebKit's default of 0.5, hence
  // 120 MiB; this value has to stay below it.
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.45);
  bool limited = true;
#ifdef TAVIX_BENCH_SWITCHES
  // The memory bench compares settings in one build:
  // TAVIX_BENCH_PAGE_MEMORY=none (WebKit's own) or LIMIT_MIB:CONSERVATIVE:STRICT:POLL_S.
  if (const char* given = g_getenv("TAVIX_BENCH_PAGE_MEMORY")) {
    guint limit = 0;
    double conservative = 0, strict = 0, poll = 0;
    if (std::string_view(given) == "none") {
      limited = false;
    } else if (std::sscanf(given, "%u:%lf:%lf:%lf", &limit, &conservative, &strict, &poll) == 4) {
      webkit_memory_pressure_settings_set_memory_limit(pressure, limit);
      // Each fraction must stay on its side of the other.
      webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.01);
      // With 200:0.2:0.4:30, setting 0.4 straight away would put strict below the conservative
      // 0.45 from above and WebKit would refuse it. Lowering conservative to 0.01 first makes
      // room, and the wanted 0.2 follows.
      webkit_memory_pressure_settings_set_strict_threshold(pressure, strict);
      webkit_memory_pressure_settings_set_conservative_threshold(pressure, conservative);
      webkit_memory_pressure_settings_set_poll_interval(pressure, poll);
    }
  }
#endif
  // The pressure settings can be given only while the context is constructed, so WebKit's own are
  // had by leaving the property out. The context keeps a copy, and the original is freed below.
  WebKitWebContext* ctx =
      limited ? WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                "memory-pressure-settings", pressure, nullptr))
              : WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  g_object_unref(data);
  context_ = ctx;
  webkit_web_context_register_uri_scheme(ctx, std::string(kAppScheme).c_str(), ShellAccess::on_app_scheme, this,
                                         nullptr);
  webkit_web_context_register_uri_scheme(ctx, std::string(kPreviewScheme).c_str(), ShellAccess::on_preview_scheme,
                                         this, nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(ctx);
  // Registered as secure, the schemes are not blocked as mixed content; registered for CORS, they
  // can be fetched from another origin when the response's headers allow it.
  for (std::string_view scheme : {kAppScheme, kPreviewScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(sm, std::string(scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, std::string(scheme).c_str());
  }
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(ctx, "automation-started", G_CALLBACK(ShellAccess::on_automation_started), this);
  }
}

Shell::~Shell() {
  if (context_) g_object_unref(static_cast<WebKitWebContext*>(context_));
}

// Builds a window around one view and starts loading its page. A label in use or a failed bridge
// registration is returned as an error before a GTK window exists. The Window is filled completely
// before it joins windows_.
tavix_core::Result<void, std::string> Shell::create_window(const WindowSpec& spec) {
  if (has_window(spec.label)) return tavix_core::fail("a window with the label `" + spec.label + "` already exists");
  auto w = std::make_unique<Window>();
  w->shell = this;
  w->label = spec.label;
  w->serial = next_window_++;
  w->page = spec.page;

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  // The handler is registered in the bridge's script world, so a page's own scripts do not see it
  // by name. On failure no signal has been connected yet, and dropping `w` is enough.
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kHandler, kWorld)) {
    g_object_unref(ucm);
    return tavix_core::fail(std::string("the window's script bridge could not be set up"));
  }
  g_signal_connect(ucm, "script-message-with-reply-received::tavix", G_CALLBACK(ShellAccess::on_message), w.get());
  // Both scripts go into the top frame alone, so frames that show previews do not receive the
  // bridge.
  WebKitUserScript* page = webkit_user_script_new(page_script_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  WebKitUserScript* isolated =
      webkit_user_script_new_for_world(isolated_script_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, isolated);
  webkit_user_content_manager_add_script(ucm, page);
  webkit_user_script_unref(page);
  webkit_user_script_unref(isolated);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // Composited, the page process kept a megabyte or more of every PDF preview
  // for good and idled some 100 MiB larger; these pages draw the same
  // without it (bench/memory).
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                            ucm, "settings", settings, "is-controlled-by-automation",
                                            options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(ucm);
  // The view's floating reference is taken over by the box it is packed into, so the window's
  // destruction releases it.
  w->view = WEBKIT_WEB_VIEW(view);
  g_signal_connect(view, "decide-policy", G_CALLBACK(ShellAccess::on_decide_policy), w.get());
  g_signal_connect(view, "create", G_CALLBACK(ShellAccess::on_create), w.get());
  g_signal_connect(view, "close", G_CALLBACK(ShellAccess::on_view_close), w.get());
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(ShellAccess::on_page_ended), w.get());

  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w->window), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(w->window), spec.width, spec.height);
  w->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // The minimum is set on the view, not on the window, so a menu bar adds its height on top and
  // does not eat into the page's share.
  gtk_widget_set_size_request(view, spec.min_width, spec.min_height);
  // Packed from the end, which leaves the top of the box to a menu bar added later.
  gtk_box_pack_end(GTK_BOX(w->box), view, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(w->window), w->box);
  if (!spec.drag_drop) gtk_drag_dest_unset(view);
  g_signal_connect(w->window, "delete-event", G_CALLBACK(ShellAccess::on_delete), w.get());
  g_signal_connect(w->window, "destroy", G_CALLBACK(ShellAccess::on_destroy), w.get());

  webkit_web_view_load_uri(w->view, app_url(spec.page).c_str());
  gtk_widget_show_all(w->window);
  gtk_widget_grab_focus(view);
  windows_.push_back(std::move(w));
  return {};
}

bool Shell::has_window(const std::string& label) const {
  return std::any_of(windows_.begin(), windows_.end(), [&](auto& w) { return w->label == label; });
}

// Brings an open window to the front and gives its page the keyboard. A label that is not open is
// ignored, here as in the two methods below.
void Shell::present(const std::string& label) {
  if (Window* w = ShellAccess::find(*this, label)) {
    gtk_widget_show(w->window);
    gtk_window_present(GTK_WINDOW(w->window));
    gtk_widget_grab_focus(GTK_WIDGET(w->view));
  }
}

// Closes without asking: on_delete does not run and the event handler hears Destroyed alone.
void Shell::destroy_window(const std::string& label) {
  if (Window* w = ShellAccess::find(*this, label)) gtk_widget_destroy(w->window);
}

// Closes the way the title bar's button does, through on_delete, so the event handler gets
// CloseRequested first.
void Shell::request_close(const std::string& label) {
  if (Window* w = ShellAccess::find(*this, label)) gtk_window_close(GTK_WINDOW(w->window));
}

// Sends one message to the bridge in this window's page, with no word on whether it arrived. A
// view that shows something else is skipped, and a page whose bridge has not defined the function
// yet drops the message.
void Shell::deliver(Window& w, const std::string& message) {
  if (!on_app_origin(w.view)) return;
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  // The message travels as an argument of the script function and not as part of its source, so
  // quotes and line breaks in it need no escaping.
  g_variant_builder_add(&b, "{sv}", "message", g_variant_new_string(message.c_str()));
  webkit_web_view_call_async_javascript_function(
      w.view, "if (typeof __tavixDeliver === 'function') __tavixDeliver(message);", -1, g_variant_builder_end(&b),
      kWorld, "tavix-bridge:event", nullptr, nullptr, nullptr);
}

// May be called from another thread: the message is encoded once by the caller, and windows_ is
// read only when the posted function runs. A window opened before then receives the event too. The
// Shell must outlive what it has posted.
void Shell::emit(std::string event, Json payload) {
  std::string message = event_message(event, payload);
  post_to_main([this, message] {
    for (auto& w : windows_) deliver(*w, message);
  });
}

namespace {

// What the completion callback needs to find its way back. It names the window by serial, since
// the window may be closed and its label or address taken by another before the page has answered.
struct LatestCall {
  Shell* shell;
  unsigned long long window;
  unsigned long long load;  // an answer for a page since gone counts no more
  std::string event;
};

}  // namespace

// Sends `message`, then waits for the page to finish with it before LatestOnly is asked for the
// next, so a slow page is not flooded. An empty `message` means that there is nothing to send now.
// Deliveries for one event name thus follow each other in a chain of callbacks.
void Shell::send_latest(Window& w, const std::string& event, std::optional<std::string> message) {
  while (message) {
    if (on_app_origin(w.view)) {
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
      g_variant_builder_add(&b, "{sv}", "message", g_variant_new_string(message->c_str()));
      webkit_web_view_call_async_javascript_function(
          w.view, "if (typeof __tavixDeliver === 'function') __tavixDeliver(message);", -1,
          g_variant_builder_end(&b), kWorld, "tavix-bridge:event", nullptr,
          [](GObject* view, GAsyncResult* res, gpointer data) {
            // Owned here from the first line, so it is freed even when no matching window is left.
            std::unique_ptr<LatestCall> call(static_cast<LatestCall*>(data));
            GError* err = nullptr;
            JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), res, &err);
            if (v) g_object_unref(v);
            // An error, such as a script that threw, is dropped and counts as finished. If it did
            // not, the chain for this event would stop for good.
            if (err) g_error_free(err);
            for (auto& x : ShellAccess::windows(*call->shell))
              if (x->serial == call->window) {
                // A message sent when loads was 2 returns with 2. If the page crashed and was
                // reloaded meanwhile, loads is 3 and the answer is ignored; passing it to the new
                // LatestOnly would report a delivery finished that it never began.
                if (x->loads == call->load)
                  call->shell->send_latest(*x, call->event, x->latest.finished(call->event));
                break;
              }
          },
          new LatestCall{this, w.serial, w.loads, event});
      return;
    }
    // Not on the app's page: nobody to show it to, the next may go.
    message = w.latest.finished(event);
  }
}

// For events where an outdated message is of no use. Each window has its own LatestOnly, so one
// slow page does not hold up the others.
void Shell::emit_latest(std::string event, Json payload) {
  std::string message = event_message(event, payload);
  post_to_main([this, event, message] {
    for (auto& w : windows_) send_latest(*w, event, w->latest.offer(event, message));
  });
}

// Like emit, for one window. The label is resolved when the posted function runs, and if no such
// window is open then, the event is dropped.
void Shell::emit_to(const std::string& label, std::string event, Json payload) {
  std::string message = event_message(event, payload);
  post_to_main([this, label, message] {
    if (Window* w = ShellAccess::find(*this, label)) deliver(*w, message);
  });
}

// Checks a call in a fixed order: its form and key, the origin of the page, then who handles it.
// Shell operations need a permission for this window's label; other commands go to the installed
// handler, which may keep the reply and answer later.
void Shell::on_call(Window& w, const std::string& text, ReplyFn reply) {
  auto call = parse_call(text, key_);
  if (!call) {
    reply(false, Json(call.error()));
    return;
  }
  if (!on_app_origin(w.view)) {
    reply(false, Json(std::string("Only Tavix's own pages may call it.")));
    return;
  }
  if (is_shell_operation(call->cmd)) {
    if (!permitted(call->cmd, w.label)) {
      reply(false, Json(refused_text(call->cmd, w.label)));
      return;
    }
    shell_operation(w, call->cmd, call->args, reply);
    return;
  }
  Invocation inv{w.label, call->cmd, std::move(call->args), reply};
  // A false result means that the handler does not know the command, and the page is told so. A
  // handler that returns true has taken on the duty to answer.
  if (!command_handler_ || !command_handler_(inv)) reply(false, Json(unavailable_text(inv.command)));
}

// Carries out the operations the shell provides itself. Each branch answers through `reply`,
// directly or from a dialog's response, and returns. The menu branches depend on their order:
// creating a menu needs no rid, while those after the lookup do.
void Shell::shell_operation(Window& w, const std::string& op, const Json& args, const ReplyFn& reply) {
  const std::string label = w.label;
  if (op == "plugin:app|version") return reply(true, Json(std::string(kVersion)));
  if (op == "plugin:app|name") return reply(true, Json(std::string(kProductName)));
  if (op == "plugin:app|identifier") return reply(true, Json(std::string(kIdentifier)));
  if (op == "plugin:app|shell_version") {
    return reply(true, Json(std::to_string(webkit_get_major_version()) + "." +
                            std::to_string(webkit_get_minor_version()) + "." +
                            std::to_string(webkit_get_micro_version())));
  }
  if (op == "plugin:app|supports_multiple_windows") return reply(true, Json(true));
  // No list of listeners is kept here; emit sends to each window whether or not its page listens,
  // so there is nothing to record.
  if (op == "plugin:event|listen" || op == "plugin:event|unlisten") return reply(true, Json(nullptr));
  if (op == "plugin:event|emit" || op == "plugin:event|emit_to") {
    std::string event = string_arg(args, "event");
    if (event.empty()) return reply(false, Json(std::string("invalid args `event` for command `emit`: missing")));
    Json payload = args.contains("payload") ? args["payload"] : Json(nullptr);
    if (op == "plugin:event|emit")
      emit(event, std::move(payload));
    else
      emit_to(string_arg(args, "target"), event, std::move(payload));
    return reply(true, Json(nullptr));
  }
  if (op == "plugin:window|close") {
    // The answer is queued before the closing, and the queue keeps its order, so the page still
    // gets it. The window is looked up by label again because it may be gone by then.
    reply(true, Json(nullptr));
    post_to_main([this, label] { request_close(label); });
    return;
  }
  if (op == "plugin:window|set_title") {
    std::string title = args.contains("title") ? string_arg(args, "title") : string_arg(args, "value");
    gtk_window_set_title(GTK_WINDOW(w.window), title.c_str());
    return reply(true, Json(nullptr));
  }
  if (op == "plugin:window|title") return reply(true, Json(std::string(gtk_window_get_title(GTK_WINDOW(w.window)))));
  if (op == "plugin:dialog|open") return ShellAccess::chooser(w, args, reply, false);
  if (op == "plugin:dialog|save") return ShellAccess::chooser(w, args, reply, true);
  if (op == "plugin:dialog|message") return ShellAccess::message(w, args, reply);

  if (op == "plugin:menu|new") {
    auto items = parse_menu(args.contains("items") ? args["items"] : Json::array());
    if (!items) return reply(false, Json(items.error()));
    auto m = std::make_unique<MenuResource>();
    // The rid is the page's handle for the menu. It is needed for the later operations and comes
    // back with each `menu-action` event.
    m->rid = next_rid_++;
    m->items = std::move(*items);
    long long rid = m->rid;
    menus_.push_back(std::move(m));
    return reply(true, Json(rid));
  }
  if (op == "plugin:resources|close") {
    auto rid = rid_arg(args);
    if (!rid) return reply(false, Json(std::string("invalid args `rid` for command `close`: missing")));
    // Removes the model alone. A bar already built from it stays on screen, but it can no longer
    // be changed by this rid. Closing an unknown rid succeeds as well.
    std::erase_if(menus_, [&](auto& m) { return m->rid == *rid; });
    return reply(true, Json(nullptr));
  }
  if (op.starts_with("plugin:menu|")) {
    auto rid = rid_arg(args);
    MenuResource* m = rid ? ShellAccess::menu(*this, *rid) : nullptr;
    if (!m) return reply(false, Json(std::string("The menu was not found.")));
    if (op == "plugin:menu|set_as_window_menu" || op == "plugin:menu|set_as_app_menu") {
      // The old bar takes its item widgets with it, so the index is cleared before build fills it
      // again; leftover entries would point at destroyed widgets.
      if (w.menubar) gtk_widget_destroy(w.menubar);
      w.bar_items.clear();
      w.menubar = gtk_menu_bar_new();
      ShellAccess::build(*this, GTK_MENU_SHELL(w.menubar), m->items, m->rid, label, &w.bar_items);
      gtk_box_pack_start(GTK_BOX(w.box), w.menubar, FALSE, FALSE, 0);
      // Position 0 puts the bar first among the box's children, ahead of a notice from give_up
      // that may already be there.
      gtk_box_reorder_child(GTK_BOX(w.box), w.menubar, 0);
      gtk_widget_show_all(w.menubar);
      w.bar_rid = m->rid;
      return reply(true, Json(nullptr));
    }
    if (op == "plugin:menu|popup") {
      if (w.popup) gtk_widget_destroy(w.popup);
      w.popup = gtk_menu_new();
      ShellAccess::build(*this, GTK_MENU_SHELL(w.popup), m->items, m->rid, label, nullptr);
      gtk_menu_attach_to_widget(GTK_MENU(w.popup), GTK_WIDGET(w.view), nullptr);
      gtk_widget_show_all(w.popup);
      // At the given point of the page (logical pixels), else at the pointer.
      const Json* at = args.contains("at") && args["at"].is_object() ? &args["at"] : nullptr;
      // Both coordinates must be numbers, else the pointer's position is used. Fractions are cut
      // off, so 10.9 becomes 10.
      if (at && (*at).contains("x") && (*at)["x"].is_number() && (*at).contains("y") && (*at)["y"].is_number()) {
        GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w.view));
        GdkRectangle rect{static_cast<int>((*at)["x"].get<double>()), static_cast<int>((*at)["y"].get<double>()), 1, 1};
        if (gw) {
          GtkAllocation alloc;
          gtk_widget_get_allocation(GTK_WIDGET(w.view), &alloc);
          // A view without a GDK window of its own draws in its parent's, where positions count
          // from the parent's corner. With the view 30 pixels down below a menu bar, the page's
          // point (10, 20) becomes (10, 50).
          if (!gtk_widget_get_has_window(GTK_WIDGET(w.view))) {
            rect.x += alloc.x;
            rect.y += alloc.y;
          }
          gtk_menu_popup_at_rect(GTK_MENU(w.popup), gw, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                                 nullptr);
          return reply(true, Json(nullptr));
        }
      }
      // A script message carries no GTK event, and popping up "at the
      // pointer" without one fails: anchor the menu where the pointer is.
      GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w.view));
      GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(w.view)));
      GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
      if (gw && pointer) {
        GdkRectangle rect{0, 0, 1, 1};
        gdk_window_get_device_position(gw, pointer, &rect.x, &rect.y, nullptr);
        gtk_menu_popup_at_rect(GTK_MENU(w.popup), gw, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
        return reply(true, Json(nullptr));
      }
      // Last resort, for a view that has no GDK window or a display without a pointer device.
      gtk_menu_popup_at_pointer(GTK_MENU(w.popup), nullptr);
      return reply(true, Json(nullptr));
    }
    std::string id = string_arg(args, "id");
    MenuEntry* e = find_item(m->items, id);
    if (!e) return reply(false, Json("The menu has no item `" + id + "`."));
    // Applies `f` to this item's widget in each window whose bar came from this menu, as several
    // windows may share one. Popups are left out, since the next one is built from the changed
    // entry.
    auto widgets = [&](auto&& f) {
      for (auto& win : windows_)
        if (win->bar_rid == m->rid)
          if (auto it = win->bar_items.find(id); it != win->bar_items.end()) f(it->second);
    };
    if (op == "plugin:menu|set_text") {
      e->text = string_arg(args, "text");
      // Uses the same mnemonic form as build, because the item's label goes on reading underscores
      // as markers for the access key.
      widgets([&](GtkWidget* item) { gtk_menu_item_set_label(GTK_MENU_ITEM(item), mnemonic_label(e->text).c_str()); });
      return reply(true, Json(nullptr));
    }
    if (op == "plugin:menu|set_enabled") {
      e->enabled = args.value("enabled", true) == true;
      widgets([&](GtkWidget* item) { gtk_widget_set_sensitive(item, e->enabled); });
      return reply(true, Json(nullptr));
    }
    if (op == "plugin:menu|set_checked") {
      e->checked = args.value("checked", false) == true;
      // Held during the change alone, so on_item ignores the signals it causes and still hears the
      // user's clicks.
      updating_menu_ = true;
      widgets([&](GtkWidget* item) {
        if (GTK_IS_CHECK_MENU_ITEM(item)) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), e->checked);
      });
      updating_menu_ = false;
      return reply(true, Json(nullptr));
    }
    if (op == "plugin:menu|text") return reply(true, Json(e->text));
    if (op == "plugin:menu|is_enabled") return reply(true, Json(e->enabled));
    if (op == "plugin:menu|is_checked") return reply(true, Json(e->checked));
  }
  reply(false, Json(unavailable_text(op)));
}

// Offers a file to other programs both as a file to paste and as its path in text. Nothing is read
// from the file; the strings are kept and handed out when another program asks. A relative path
// fails, as it cannot be made into a file URI.
tavix_core::Result<void, std::string> Shell::copy_file_to_clipboard(const std::filesystem::path& path) {
  struct Data {
    std::string uri, text;
  };
  GError* err = nullptr;
  char* uri = g_filename_to_uri(path.c_str(), nullptr, &err);
  if (!uri) {
    std::string msg = err ? err->message : "the path cannot be named as a file";
    if (err) g_error_free(err);
    // The command's own sentence names the file; this is only the reason.
    return tavix_core::fail(msg);
  }
  char* display = g_filename_display_name(path.c_str());
  auto* d = new Data{uri, display};
  g_free(uri);
  g_free(display);
  // The last number of each entry is the `info` the callback receives: 0 for the URI list, 1 for
  // the file managers' own format, 2 for either kind of plain text.
  static const GtkTargetEntry targets[] = {
      {const_cast<gchar*>("text/uri-list"), 0, 0},
      {const_cast<gchar*>("x-special/gnome-copied-files"), 0, 1},
      {const_cast<gchar*>("UTF8_STRING"), 0, 2},
      {const_cast<gchar*>("text/plain;charset=utf-8"), 0, 2},
  };
  GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gboolean ok = gtk_clipboard_set_with_data(
      cb, targets, G_N_ELEMENTS(targets),
      [](GtkClipboard*, GtkSelectionData* sel, guint info, gpointer p) {
        auto* d = static_cast<Data*>(p);
        // A URI list ends its line with CR LF, the second format starts with the verb `copy` and
        // has no line end, and the text is the readable path. A space in the file name is thus %20
        // in the first two and a plain space in the third.
        std::string bytes = info == 0 ? d->uri + "\r\n" : info == 1 ? "copy\n" + d->uri : d->text;
        if (info == 2) {
          gtk_selection_data_set_text(sel, bytes.c_str(), static_cast<gint>(bytes.size()));
        } else {
          // The 8 is the number of bits in a unit and tells GTK that these are plain bytes.
          gtk_selection_data_set(sel, gtk_selection_data_get_target(sel), 8,
                                 reinterpret_cast<const guchar*>(bytes.data()), static_cast<gint>(bytes.size()));
        }
      },
      [](GtkClipboard*, gpointer p) { delete static_cast<Data*>(p); }, d);
  if (!ok) {
    // GTK calls the clear function only for data it has accepted, so after a failure the strings
    // are still ours to free.
    delete d;
    return tavix_core::fail(std::string("Tavix could not reach the clipboard."));
  }
  // Null with a count of 0 stands for all the formats offered, so a clipboard manager may keep the
  // content after the program has ended.
  gtk_clipboard_set_can_store(cb, nullptr, 0);
  return {};
}

tavix_core::Result<void, std::string> Shell::copy_text_to_clipboard(const std::string& text) {
  GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  // GTK copies the text, so the caller's string need not outlive this call.
  gtk_clipboard_set_text(cb, text.c_str(), static_cast<gint>(text.size()));
  gtk_clipboard_set_can_store(cb, nullptr, 0);
  return {};
}

// Blocks until on_destroy sees the last window go and quits the loop. Posted functions run in
// here, so replies and events wait until it has started.
void Shell::run() { gtk_main(); }

}  // namespace tavix_shell
