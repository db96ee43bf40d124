// The settings streams of KPersistence: an object saved to a stream or file as JSON and loaded back,
// plainly or under a selection mode with decision logging.
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/format_settings.h"
#include "persistence/object_reader.h"
#include "persistence/object_writer.h"
#include "persistence/persistence.h"

namespace {

// The frame every save and load runs in: "." and "," as the number separators, and the class-wide
// root object and resolver as they were, whatever happens.
class TStreamFrame {
  public:
    TStreamFrame()
        : FDecimal(DecimalSeparator()),
          FThousand(ThousandSeparator()),
          FRoot(KPersistence::FRootObject),
          FIOReference(KPersistence::FIOReference) {
        SetDecimalSeparator('.');
        SetThousandSeparator(',');
    }
    ~TStreamFrame() {
        SetDecimalSeparator(FDecimal);
        SetThousandSeparator(FThousand);
        KPersistence::FRootObject = FRoot;
        KPersistence::FIOReference = FIOReference;
    }
    TStreamFrame(const TStreamFrame&) = delete;
    TStreamFrame& operator=(const TStreamFrame&) = delete;

  private:
    char FDecimal, FThousand;
    TObject* FRoot;
    TObject* FIOReference;
};

template <class W>
void TakeClassWide(W& w) {
    w.SetIOReference(KPersistence::FIOReference);
    w.SetRootObject(KPersistence::FRootObject);
}

void RewindForRead(std::istream& stream) {
    stream.clear();
    stream.seekg(0);
}

}  // namespace

KPersistence::KPersistence() : Fproplist(std::make_unique<TStringList>()) {}
KPersistence::~KPersistence() = default;

void KPersistence::dolog(const std::string& s) {
    if (!Flog) return;
    if (!logtext) logtext = std::make_unique<TStringList>();
    logtext->Add(s);
}

void KPersistence::SaveSettingsToStream(TObject* obj, std::ostream& stream) {
    TStreamFrame frame;
    KWriter w(stream);
    TakeClassWide(w);
    w.OnCustomWriteProperty = &KPersistence::DoCustomWriteProperty;
    w.Write(obj);
}

namespace {

void ReadPlainly(KReader& r, TObject* obj) {
    TStreamFrame frame;
    TakeClassWide(r);
    r.OnCustomReadProperty = &KPersistence::DoCustomReadProperty;
    r.Read(obj);
}

}  // namespace

void KPersistence::LoadSettingsFromStream(TObject* obj, std::istream& stream) {
    RewindForRead(stream);
    KReader r(stream);
    ReadPlainly(r, obj);
}

void KPersistence::LoadSettingsFromText(TObject* obj, std::string_view text) {
    KReader r(KJSONBorrowedText{text});
    ReadPlainly(r, obj);
}

void KPersistence::SaveSettingsToFile(TObject* obj, const std::string& fileName) {
    std::stringstream text;
    SaveSettingsToStream(obj, text);
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    if (!out) throw EFileError("Cannot create file \"" + fileName + "\"");
    out << text.rdbuf();
    if (!out.flush()) throw EFileError("Cannot write file \"" + fileName + "\"");
}

void KPersistence::LoadSettingsFromFile(TObject* obj, const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) throw EFileError("Cannot open file \"" + fileName + "\"");
    std::stringstream text;
    text << in.rdbuf();
    LoadSettingsFromStream(obj, text);
}

std::unique_ptr<TStringList> KPersistence::QRSaveSettingsToStream(TObject* obj, int32_t amode,
                                                                  const KExcludePropertyListArray& aProps,
                                                                  bool aDoLog, bool adoLogOnlyEx, bool adoEv,
                                                                  bool aExComps, std::ostream& stream) {
    Fproplist = std::make_unique<TStringList>();
    {
        KWriter w(stream);
        w.Log = aDoLog;
        w.LogOnlyExcluded = adoLogOnlyEx;
        w.LogEvents = adoEv;
        w.onLog = [this](const std::string& s) { dolog(s); };
        Flog = aDoLog;
        w.SetMode(amode);
        w.SetExcludedComponents(aExComps);
        w.SetExcludeEvents(true);
        if (amode == 1) w.ExProps = aProps;
        if (amode == 2) w.IncProps = aProps;
        TStreamFrame frame;
        TakeClassWide(w);
        w.OnCustomWriteProperty = &KPersistence::DoCustomWriteProperty;
        try {
            w.Write(obj);
        } catch (...) {
            Fproplist->Assign(&w.PropList);
            throw;
        }
        Fproplist->Assign(&w.PropList);
    }
    auto result = std::make_unique<TStringList>();
    if (logtext) result->Assign(logtext.get());
    return result;
}

std::unique_ptr<TStringList> KPersistence::QRLoadSettingsFromStream(TObject* obj, int32_t amode,
                                                                    const KExcludePropertyListArray& aProps,
                                                                    bool aDoLog, bool adoLogOnlyEx,
                                                                    bool adoEv, bool aExComps,
                                                                    std::istream& stream) {
    RewindForRead(stream);
    KReader r(stream);
    return QRRead(r, obj, amode, aProps, aDoLog, adoLogOnlyEx, adoEv, aExComps);
}

std::unique_ptr<TStringList> KPersistence::QRLoadSettingsFromText(TObject* obj, int32_t amode,
                                                                  const KExcludePropertyListArray& aProps,
                                                                  bool aDoLog, bool adoLogOnlyEx, bool adoEv,
                                                                  bool aExComps, std::string_view text) {
    KReader r(KJSONBorrowedText{text});
    return QRRead(r, obj, amode, aProps, aDoLog, adoLogOnlyEx, adoEv, aExComps);
}

std::unique_ptr<TStringList> KPersistence::QRRead(KReader& r, TObject* obj, int32_t amode,
                                                  const KExcludePropertyListArray& aProps, bool aDoLog,
                                                  bool adoLogOnlyEx, bool adoEv, bool aExComps) {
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
    {
        TStreamFrame frame;
        TakeClassWide(r);
        r.OnCustomReadProperty = &KPersistence::DoCustomReadProperty;
        r.Read(obj);
    }
    auto result = std::make_unique<TStringList>();
    if (logtext) result->Assign(logtext.get());
    return result;
}
