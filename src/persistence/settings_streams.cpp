// The settings streams of KPersistence: an object saved to a stream or file as JSON and loaded back,
// plainly or under a selection mode with decision logging.
#include <fstream>
#include <iterator>
#include <sstream>

#include "persistence/object_reader.h"
#include "persistence/object_writer.h"
#include "persistence/persistence.h"

namespace {

// Reads always start at the first byte, wherever the caller left the stream. The state is cleared
// before the seek because seekg does nothing while the fail bit is set, as it is after an earlier
// read that ran past the end.
void RewindForRead(std::istream& stream) {
    stream.clear();
    stream.seekg(0);
}

}  // namespace

// The list of accepted names exists from the start, so it can be read before the first
// QRSaveSettingsToStream; logtext is made only when a line is logged.
KPersistence::KPersistence() : Fproplist(std::make_unique<TStringList>()) {}
KPersistence::~KPersistence() = default;

// Sink for the onLog callbacks of the QR calls, which set Flog from their own aDoLog. With Flog
// off, logtext is not even created, which is why those calls test it for null.
void KPersistence::dolog(const std::string& s) {
    if (!Flog) return;
    if (!logtext) logtext = std::make_unique<TStringList>();
    logtext->Add(s);
}

// The handler is assigned by hand after construction and has to be in place before Write runs.
void KPersistence::SaveSettingsToStream(TObject* obj, std::ostream& stream,
                                        const KPersistenceSettings& settings) {
    KWriter w(stream, settings);
    w.OnCustomWriteProperty = settings.OnCustomWriteProperty;
    w.Write(obj);
}

void KPersistence::LoadSettingsFromStream(TObject* obj, std::istream& stream,
                                          const KPersistenceSettings& settings) {
    RewindForRead(stream);
    KReader r(stream, settings);
    r.OnCustomReadProperty = settings.OnCustomReadProperty;
    r.Read(obj);
}

// The text is handed over as a view, so the caller's characters must stay unchanged until this
// returns; the reader does not outlive the call.
void KPersistence::LoadSettingsFromText(TObject* obj, std::string_view text,
                                        const KPersistenceSettings& settings) {
    KReader r(KJSONBorrowedText{text}, settings);
    r.OnCustomReadProperty = settings.OnCustomReadProperty;
    r.Read(obj);
}

void KPersistence::SaveSettingsToFile(TObject* obj, const std::string& fileName,
                                      const KPersistenceSettings& settings) {
    // The object is written to memory first: if Write raises, the file has not been opened yet and
    // its old content survives the truncation below.
    std::stringstream text;
    SaveSettingsToStream(obj, text, settings);
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    if (!out) throw EFileError("Cannot create file \"" + fileName + "\"");
    out << text.rdbuf();
    // The flush pushes buffered bytes out, so that a failed write shows here and not unnoticed in
    // the destructor.
    if (!out.flush()) throw EFileError("Cannot write file \"" + fileName + "\"");
}

void KPersistence::LoadSettingsFromFile(TObject* obj, const std::string& fileName,
                                        const KPersistenceSettings& settings) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) throw EFileError("Cannot open file \"" + fileName + "\"");
    std::stringstream text;
    // Inserting an empty file sets the fail bit of text; the rewind in LoadSettingsFromStream
    // clears it, so the reader gets an empty document and not a failed stream.
    text << in.rdbuf();
    LoadSettingsFromStream(obj, text, settings);
}

std::unique_ptr<TStringList> KPersistence::QRSaveSettingsToStream(TObject* obj, int32_t amode,
                                                                  const KExcludePropertyListArray& aProps,
                                                                  bool aDoLog, bool adoLogOnlyEx, bool adoEv,
                                                                  bool aExComps, std::ostream& stream,
                                                                  const KPersistenceSettings& settings) {
    // A fresh list, so that names from an earlier save never remain if this one fails early.
    Fproplist = std::make_unique<TStringList>();
    {
        KWriter w(stream, settings);
        w.Log = aDoLog;
        w.LogOnlyExcluded = adoLogOnlyEx;
        w.LogEvents = adoEv;
        // The log sink and Flog are set before the setters below, since those log too and their
        // lines would otherwise be dropped.
        w.onLog = [this](const std::string& s) { dolog(s); };
        Flog = aDoLog;
        w.SetMode(amode);
        w.SetExcludedComponents(aExComps);
        w.SetExcludeEvents(true);
        // The list must be in place before Write starts, when the rules take it over. In mode 0
        // aProps is ignored and the exclusion list of settings applies.
        if (amode == 1) w.ExProps = aProps;
        if (amode == 2) w.IncProps = aProps;
        w.OnCustomWriteProperty = settings.OnCustomWriteProperty;
        try {
            w.Write(obj);
        } catch (...) {
            // The names accepted up to the failure are kept for the caller; the writer that holds
            // them is gone once the exception leaves this block.
            Fproplist->Assign(&w.PropList);
            throw;
        }
        Fproplist->Assign(&w.PropList);
    }
    auto result = std::make_unique<TStringList>();
    // The caller owns this copy. It takes all of logtext, including lines still there from before
    // this call, and is empty rather than null when nothing was logged.
    if (logtext) result->Assign(logtext.get());
    return result;
}

std::unique_ptr<TStringList> KPersistence::QRLoadSettingsFromStream(
    TObject* obj, int32_t amode, const KExcludePropertyListArray& aProps, bool aDoLog, bool adoLogOnlyEx,
    bool adoEv, bool aExComps, std::istream& stream, const KPersistenceSettings& settings) {
    RewindForRead(stream);
    KReader r(stream, settings);
    return QRRead(r, obj, amode, aProps, aDoLog, adoLogOnlyEx, adoEv, aExComps, settings);
}

std::unique_ptr<TStringList> KPersistence::QRLoadSettingsFromText(TObject* obj, int32_t amode,
                                                                  const KExcludePropertyListArray& aProps,
                                                                  bool aDoLog, bool adoLogOnlyEx, bool adoEv,
                                                                  bool aExComps, std::string_view text,
                                                                  const KPersistenceSettings& settings) {
    KReader r(KJSONBorrowedText{text}, settings);
    return QRRead(r, obj, amode, aProps, aDoLog, adoLogOnlyEx, adoEv, aExComps, settings);
}

// Shared end of both QR loads. The reader must be newly made and not yet read from, as its log and
// selection rules are set here before Read. If Read raises, no list is returned, but the lines
// logged so far stay in logtext.
std::unique_ptr<TStringList> KPersistence::QRRead(KReader& r, TObject* obj, int32_t amode,
                                                  const KExcludePropertyListArray& aProps, bool aDoLog,
                                                  bool adoLogOnlyEx, bool adoEv, bool aExComps,
                                                  const KPersistenceSettings& settings) {
    r.Log = aDoLog;
    r.LogOnlyExcluded = adoLogOnlyEx;
    r.LogEvents = adoEv;
    r.onLog = [this](const std::string& s) { dolog(s); };
    Flog = aDoLog;
    r.setmode(amode);
    r.SetExcludedComponents(aExComps);
    r.SetExcludeEvents(true);
    if (amode == 1) r.ExProps = aProps;
    if (amode == 2) r.IncProps = aProps;
    r.OnCustomReadProperty = settings.OnCustomReadProperty;
    r.Read(obj);
    auto result = std::make_unique<TStringList>();
    if (logtext) result->Assign(logtext.get());
    return result;
}
