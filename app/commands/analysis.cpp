#include "app/commands/analysis.hpp"

#include "analysis/categories.hpp"
#include "analysis/controller.hpp"
#include "app/app_handle.hpp"
#include "app/commands/common.hpp"
#include "app/dispatcher.hpp"
#include "app/state.hpp"

namespace tavix_app::commands {

namespace {

using tavix_core::fail;

CmdResult<std::shared_ptr<tavix_analysis::Analysis>> controller(Context& c) {
  if (!c.state->analysis) return fail(CallError::plain("the analysis is not available"));
  return c.state->analysis;
}

// Starts a run when the setting is on and none is going on; its events go
// to every window for as long as the application lasts.
void start(Context& c, tavix_analysis::Analysis& analysis) {
  std::weak_ptr<AppHandle> weak = c.app.weak_from_this();
  analysis.start(c.state->db, c.state->cancel, [weak](std::string_view event, const nlohmann::ordered_json& payload) {
    if (auto a = weak.lock()) a->emit(event, payload);
  });
}

Json status(Context& c, tavix_analysis::Analysis& analysis) { return analysis.status(*c.state->db).to_json(); }

}  // namespace

void add_analysis_commands(Dispatcher& d) {
  d.add({"set_analysis", true, Mode::Sync, [](Context& c) -> CmdResult<Json> {
           auto enabled = c.args.boolean("enabled");
           if (!enabled) return fail(enabled.error());
           auto analysis = controller(c);
           if (!analysis) return fail(analysis.error());
           if (auto r = c.state->db->set_setting("analysis", *enabled ? "on" : "off"); !r)
             return fail(library(r.error()));
           // Switching off stops nothing: a run ends by itself once nothing waits.
           if (*enabled) start(c, **analysis);
           return status(c, **analysis);
         }});

  d.add({"rerun_analysis", true, Mode::Sync, [](Context& c) -> CmdResult<Json> {
           auto analysis = controller(c);
           if (!analysis) return fail(analysis.error());
           if (auto r = c.state->db->clear_auto_tags(); !r) return fail(library(r.error()));
           start(c, **analysis);
           return status(c, **analysis);
         }});

  d.add({"analysis_status", true, Mode::Sync, [](Context& c) -> CmdResult<Json> {
           auto analysis = controller(c);
           if (!analysis) return fail(analysis.error());
           return status(c, **analysis);
         }});

  d.add({"auto_categories", true, Mode::Sync, [](Context& c) -> CmdResult<Json> {
           auto counts = c.state->db->auto_tag_counts();
           if (!counts) return fail(library(counts.error()));
           Json out = Json::array();
           for (const auto& cat : tavix_analysis::CATEGORIES) {
             for (const auto& [key, n] : *counts) {
               if (key != cat.key) continue;
               Json j;
               j["id"] = std::string(cat.key);
               j["name"] = std::string(cat.label);
               j["count"] = n;
               out.push_back(std::move(j));
               break;
             }
           }
           return out;
         }});

  d.add({"auto_tags_of", true, Mode::Sync, [](Context& c) -> CmdResult<Json> {
           auto id = c.args.i64("id");
           if (!id) return fail(id.error());
           auto tags = c.state->db->auto_tags_of(*id);
           if (!tags) return fail(library(tags.error()));
           Json out = Json::array();
           for (const auto& [key, score] : *tags)
             if (auto label = tavix_analysis::categories::name_of(key)) out.push_back(std::string(*label));
           return out;
         }});
}

}  // namespace tavix_app::commands
