// TJSerial: saves an object to a JSON file and loads it back in one call, through the
// options-aware JSON serializer, optionally steered by a tSerializeroptions object. Also the two
// plain file routines and the process-wide instance GSZ.
#pragma once

#include <memory>
#include <string>

#include "core/classes.h"
#include "kjson/json_serializer.h"
#include "kjson/serializer_options.h"

class TJSerial : public TPersistent {
    K_CLASS(TJSerial, TPersistent)
  public:
    TJSerial() = default;

    // s without its double-quote characters.
    static std::string Clean(const std::string& s);
    // New options with their defaults and aObject set.
    std::unique_ptr<tSerializeroptions> makeso(TObject* aobject) const;

    // The object's JSON laid out with indentation (GetJS) or compact (GetJSRaw); "" on an error.
    std::string GetJS(const TObject* aobject, tSerializeroptions* aSerialOptions = nullptr);
    std::string GetJSRaw(const TObject* aobject, tSerializeroptions* aSerialOptions = nullptr);
    // The file's text with all whitespace outside JSON strings removed; "" when the file does not
    // exist or cannot be read.
    std::string LoadJSFile(const std::string& fn);
    // Fills the object from the file and returns the text read; reports "Could not load" and
    // returns "" for a missing or empty file. Errors of the serializer reach the caller.
    std::string Loadobject(TObject* aobject, const std::string& fn,
                           tSerializeroptions* aSerialOptions = nullptr);
    // Fills the object from JSON text and returns the minified text; "" at once for empty text.
    std::string LoadobjectJS(TObject* aobject, const std::string& J,
                             tSerializeroptions* aSerialOptions = nullptr);
    // Writes the object's compact JSON to the file (its folder is created when missing); true
    // when the file was written.
    bool SaveObject(const TObject* aobject, const std::string& fn,
                    tSerializeroptions* aSerialOptions = nullptr);
    // The same with the indented layout; the text is handed back in aJS.
    bool SaveObjectGetJS(const TObject* aobject, const std::string& fn, std::string& aJS,
                         tSerializeroptions* aSerialOptions = nullptr);
    // Fetches an HTTP(S) URL into a file; true on status 200.
    bool downloadfile(const std::string& aURL, const std::string& afn);

    std::string fwebroot;
    bool fUseWebLoad = false;
    // The level used when a call passes no options object.
    TSerializeLevel soLevel = slPublishedProperty;
    // The options used when a call passes none; refers, not owned; empty at creation.
    tSerializeroptions* so = nullptr;

  private:
    // A serializer for one operation, with the level and options the call asks for.
    std::unique_ptr<TJsonSerializer> MakeSerializer(tSerializeroptions* aSerialOptions) const;
};

// Writes astring as the whole file (UTF-8, no byte-order mark), creating its folder with all
// missing parents. 0 after a successful write; -1 after reporting the error through trak.
int StringtoFile(const std::string& astring, const std::string& afilename);
// Reads the whole file into astring: -1 when it does not exist (astring untouched), 0 after
// reading, 2 when reading failed.
int StringFromFile(std::string& astring, const std::string& afilename);

// The process-wide simple serializer, created on first use.
TJSerial& GSZ();
