/*
 * Publishes an item's fields and turns them into JSON and back through the persistence engine;
 * niceJson instead reformats the text already held in Fjson.
 */
#include "kjson/kj_item.h"

#include <nlohmann/json.hpp>
#include <sstream>

#include "core/exception.h"
#include "persistence/persistence.h"

K_REFLECT(tKJItem) {
    published("classname", &tKJItem::Fclassname);
    published("IsComp", &tKJItem::FIsComp);
    published("json", &tKJItem::Fjson);
    published("name", &tKJItem::Fname);
    published("ownerName", &tKJItem::FownerName);
    published("ParentName", &tKJItem::FParentName);
    published("ParseLog", &tKJItem::FParseLog);
}

std::string tKJItem::MetaJson() {
    std::ostringstream stream;
    KPersistence engine;
    engine.QRSaveSettingsToStream(this, 1, {"root.json", "root.parselog"}, false, false, false, true, stream);
    return stream.str();
}

void tKJItem::SetMetaJson(const std::string& text) {
    std::istringstream stream(text);
    KPersistence::LoadSettingsFromStream(this, stream);
}

std::string tKJItem::niceJson() const {
    // The ordered type keeps members in the order Fjson has them; plain json would sort them by
    // name.
    nlohmann::ordered_json doc;
    try {
        doc = nlohmann::ordered_json::parse(Fjson);
    } catch (const nlohmann::json::exception& e) {
        // Empty text ends here too, as the parser rejects it; [1] parses and fails the object
        // check instead.
        throw Exception(std::string("Invalid JSON text: ") + e.what());
    }
    if (!doc.is_object()) throw Exception("The JSON text is not an object");
    return doc.dump(4);
}
