/*
 * Moves objects to and from JSON text and files, building a new serializer for each operation from
 * the options of the call or the instance's defaults. Loading reads the file, minifies the text
 * and then fills the object; saving produces the whole text first and then writes it. The two free
 * file routines report results as numbers, which the class turns into empty strings or booleans.
 */
#include "kjson/json_serial.h"

#include <filesystem>
#include <fstream>

#include "core/text_file.h"
#include "json/kj_report.h"
#include "kjson/download_file.h"
#include "kjson/json_minify.h"

K_REFLECT(TJSerial) {
    unit("libKJson");
    published("WebRoot", &TJSerial::fwebroot);
    published("UseWebLoad", &TJSerial::fUseWebLoad);
}

TJSerial& GSZ() {
    static TJSerial instance;
    return instance;
}

std::string TJSerial::Clean(const std::string& s) {
    std::string r;
    r.reserve(s.size());
    // Only the quotation marks go, and a backslash before one stays: a\"b becomes a\b.
    for (char c : s)
        if (c != '"') r += c;
    return r;
}

std::unique_ptr<tSerializeroptions> TJSerial::makeso(TObject* aobject) const {
    auto o = std::make_unique<tSerializeroptions>();
    o->faObject = aobject;
    return o;
}

std::unique_ptr<TJsonSerializer> TJSerial::MakeSerializer(tSerializeroptions* aSerialOptions) const {
    TSerializeLevel level = soLevel;
    // Options passed with the call decide the level through fLevelpublic. Without them soLevel
    // applies, even when the fallback options in so are then handed to the serializer.
    if (aSerialOptions) level = aSerialOptions->fLevelpublic ? slPublicProperty : slPublishedProperty;
    auto serializer = std::make_unique<TJsonSerializer>(level, true);
    if (tSerializeroptions* o = aSerialOptions ? aSerialOptions : so) serializer->SetO(o);
    return serializer;
}

std::string TJSerial::GetJS(const TObject* aobject, tSerializeroptions* aSerialOptions) {
    try {
        return MakeSerializer(aSerialOptions)->ObjectToJsonString(aobject, true);
    } catch (const std::exception&) {
        return "";
    }
}

std::string TJSerial::GetJSRaw(const TObject* aobject, tSerializeroptions* aSerialOptions) {
    try {
        return MakeSerializer(aSerialOptions)->ObjectToJson(aobject, false);
    } catch (const std::exception&) {
        return "";
    }
}

std::string TJSerial::LoadJSFile(const std::string& fn) {
    std::string text;
    // Both a missing file (-1) and a failed read (2) end here as empty text, so callers cannot
    // tell them apart.
    if (StringFromFile(text, fn) != 0) return "";
    return MinifyJsonText(text);
}

std::string TJSerial::Loadobject(TObject* aobject, const std::string& fn,
                                 tSerializeroptions* aSerialOptions) {
    const std::string J = LoadJSFile(fn);
    // A file holding only whitespace minifies to nothing, so it is reported like a missing one and
    // the object stays untouched.
    if (J.empty()) {
        TKjReporter(this).error("Could not load", Variant(fn), kError);
        return "";
    }
    MakeSerializer(aSerialOptions)->JsonToObject(aobject, J);
    return J;
}

std::string TJSerial::LoadobjectJS(TObject* aobject, const std::string& J,
                                   tSerializeroptions* aSerialOptions) {
    if (J.empty()) return "";
    const std::string minified = MinifyJsonText(J);
    MakeSerializer(aSerialOptions)->JsonToObject(aobject, minified);
    return minified;
}

bool TJSerial::SaveObject(const TObject* aobject, const std::string& fn, tSerializeroptions* aSerialOptions) {
    // This runs outside any try block: a serializer exception reaches the caller before the file
    // is touched, while a write failure returns false.
    const std::string js = MakeSerializer(aSerialOptions)->ObjectToJson(aobject, false);
    return StringtoFile(js, fn) == 0;
}

bool TJSerial::SaveObjectGetJS(const TObject* aobject, const std::string& fn, std::string& aJS,
                               tSerializeroptions* aSerialOptions) {
    // aJS is filled before the write, so the caller has the text even when the result is false.
    aJS = MakeSerializer(aSerialOptions)->ObjectToJsonString(aobject, true);
    return StringtoFile(aJS, fn) == 0;
}

bool TJSerial::downloadfile(const std::string& aURL, const std::string& afn) {
    try {
        const THttpResponse response = HttpGet(aURL);
        if (response.Status != 200) {
            TKjReporter(this).error(Variant("Failed to download " + aURL), kError);
            return false;
        }
        // The target is opened only after a 200 response, so a failed request leaves an existing
        // file unchanged. Binary mode keeps the body's bytes from line-end translation.
        std::ofstream out(afn, std::ios::binary | std::ios::trunc);
        out.write(response.Body.data(), static_cast<std::streamsize>(response.Body.size()));
        // Closing flushes the buffered bytes, so the test below also catches a write that fails
        // only at that point.
        out.close();
        if (!out) throw EFileError("Cannot write " + afn);
        TKjReporter(this).Send(Variant("Downloaded " + aURL), kNormal);
        return true;
    } catch (const std::exception& e) {
        TKjReporter(this).Send(Variant(std::string("Error downloading ") + e.what()), kNormal);
        return false;
    }
}

int StringtoFile(const std::string& astring, const std::string& afilename) {
    try {
        const std::filesystem::path folder = std::filesystem::path(afilename).parent_path();
        // A bare name such as "a.json" has an empty parent path and needs no folder; "x/y/a.json"
        // gets both x and x/y when they are missing.
        if (!folder.empty() && !std::filesystem::exists(folder)) std::filesystem::create_directories(folder);
        WriteTextFile(afilename, astring);
        return 0;
    } catch (const std::exception& e) {
        TKjReporter().error("Stringtofile", Variant(std::string(e.what())), kError);
        return -1;
    }
}

int StringFromFile(std::string& astring, const std::string& afilename) {
    std::error_code ec;
    // With the error code overload a failed lookup does not throw; it yields false and counts as a
    // missing file.
    if (!std::filesystem::exists(afilename, ec)) return -1;
    try {
        // The assignment happens only after the read has returned, so astring keeps its old
        // content when the result is 2.
        astring = ReadTextFile(afilename);
        return 0;
    } catch (const std::exception&) {
        return 2;
    }
}
