#include "engine/net/RfDomainFromUrl.h"

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "engine/base/VelStringUtil.h"
#include "engine/base/VelTrace.h"
#include "engine/base/VelWide.h"
#include "engine/net/CVelUrl.h"

namespace ts {

namespace {

using LabelTable = std::map<std::u16string, std::set<std::u16string>>;

const char16_t* const kRows[][2] = {
    {u"com", u"eu au br cn de gb hu no ru sa se uk us uy za"},
    {u"net", u"gb se uk"},
    {u"org", u"eu"},
    {u"int", u"eu"},
    {u"uk", u"ltd me plc"},
    {u"ca", u"gc ab bc mb nb nf nl ns nt nu on pe qc sk yk"},
    {u"fr", u"tm asso nom prd presse"},
    {u"se", u"tm pp parti press"},
    {u"jp", u"ad ed gr lg"},
    {u"tw", u"idv game ebiz club"},
    {u"kr",
     u"pe re hs ms es sc kg seoul busan daegu incheon gwangju daejeon ulsan gyeonggi gangwon chungbuk "
     u"chungnam jeonbuk jeonnam gyeongbuk gyeongnam jeju"},
    {u"ru",
     u"sp pp nsc mhost caravan narod spb msk adygeya bashkiria ulan-ude buryatia dagestan nalchik kalmykia "
     u"kchr karelia ptz komi mari-el joshkar-ola mari mordovia yakutia vladikavkaz kazan tatarstan tuva udmurtia "
     u"izhevsk udm khakassia grozny chuvashia altai kuban krasnoyarsk marine vladivostok stavropol stv khabarovsk "
     u"khv amur arkhangelsk astrakhan belgorod bryansk vladimir volgograd tsaritsyn vologda voronezh vrn cbg "
     u"ivanovo irkutsk koenig kaluga kamchatka kemerovo kirov vyatka kostroma kurgan kursk lipetsk magadan mosreg "
     u"murmansk nnov nov nsk novosibirsk omsk orenburg oryol penza perm pskov rnd ryazan samara saratov sakhalin "
     u"yuzhno-sakhalinsk yekaterinburg e-burg smolensk tambov tver tomsk tsk tom tula tyumen simbirsk chelyabinsk "
     u"chel chita yaroslavl bir jar palana dudinka surgut chukotka yamal amursk baikal cmw fareast jamal kms "
     u"k-uralsk kustanai kuzbass magnitka mytis nakhodka nkz norilsk snz oskol pyatigorsk rubtsovsk syzran tagil "
     u"vdonsk zgrad"},
    {u"in", u"firm gen ind res ernet"},
};

const char16_t* const kGenericSecond[] = {u"co",   u"ac",  u"go",   u"or",  u"ne",  u"com", u"edu", u"gov",
                                          u"gouv", u"gob", u"info", u"int", u"mil", u"net", u"org"};

const LabelTable& Table() {
  static const LabelTable table = [] {
    LabelTable t;
    for (const auto& row : kRows) {
      std::u16string sMembers = row[1];
      size_t i = 0;
      while (i < sMembers.size()) {
        size_t j = sMembers.find(u' ', i);
        if (j == std::u16string::npos) j = sMembers.size();
        if (j > i) t[row[0]].insert(sMembers.substr(i, j - i));
        i = j + 1;
      }
    }
    return t;
  }();
  return table;
}

bool TableHas(const CVelString& sTop, const CVelString& sSecond) {
  const LabelTable& t = Table();
  auto it = t.find(std::u16string(sTop.GetString()));
  return it != t.end() && it->second.count(std::u16string(sSecond.GetString())) > 0;
}

CVelString Unescape(const CVelString& s) {
  CVelString out;
  VelUnescapeUrlW(out, s);
  return out;
}

bool IsIpv4Like(const CVelString& s) {
  if (s.IsEmpty()) return false;
  int nDots = 0;
  for (int i = 0; i < s.GetLength(); ++i) {
    char16_t c = s[i];
    if (c == '.')
      ++nDots;
    else if (c < '0' || c > '9')
      return false;
  }
  return nDots <= 3;
}

}  // namespace

bool RfIsIpAddress(const CVelString& s) {
  if (IsIpv4Like(s)) return true;
  if (s.GetLength() < 2) return false;
  CVelString sBody = s;
  if (s[0] == '[') {
    if (s[s.GetLength() - 1] != ']') return false;
    sBody = s.Mid(1, s.GetLength() - 2);
  }
  int nGroups = 0;
  int iStart = 0;
  for (;;) {
    int iEnd = sBody.Find(u':', iStart);
    bool bLast = iEnd < 0;
    if (bLast) iEnd = sBody.GetLength();
    CVelString sGroup = sBody.Mid(iStart, iEnd - iStart);
    if (++nGroups > 8) return false;
    if (bLast && nGroups > 1 && IsIpv4Like(sGroup)) return true;
    for (int i = 0; i < sGroup.GetLength(); ++i) {
      char16_t c = sGroup[i];
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    }
    if (bLast) return nGroups > 1;
    iStart = iEnd + 1;
  }
}

bool RfParseUrl(RfParsedUrl& parsed, const CVelString& sUrl) {
  parsed = RfParsedUrl();
  if (sUrl.IsEmpty() || sUrl.CompareNoCase(u"about:blank") == 0) return false;
  int iRead = 0;
  if (sUrl[0] == '/') {
    parsed.m_nScheme = 5;
  } else {
    int iColon = sUrl.Find(u':');
    if (iColon >= 0) {
      if (sUrl.Mid(iColon, 3) != CVelString(u"://")) return false;
      CVelString sScheme = sUrl.Left(iColon);
      const char16_t* const kNames[] = {u"http", u"https", u"ftp", u"ftps", u"file", u"moz-proxy", u"chrome"};
      for (int i = 0; i < 7; ++i)
        if (sScheme.CompareNoCase(kNames[i]) == 0) parsed.m_nScheme = i + 1;
      iRead = iColon + 3;
    }
  }
  const int kClass[] = {0, 1, 1, 2, 2, 3, 1, 1};
  parsed.m_nClass = kClass[parsed.m_nScheme];
  CVelString sRest = sUrl.Mid(iRead);
  if (parsed.m_nClass == 0 || parsed.m_nClass == 3) {
    parsed.m_sPath = Unescape(sRest);
    return true;
  }
  int iStop = sRest.FindOneOf(u";?#");
  if (iStop >= 0) sRest = Unescape(sRest.Left(iStop + 1)) + sRest.Mid(iStop + 1);
  int iEndHost = sRest.FindOneOf(u"/;?#");
  int iAt = sRest.Find(u'@');
  int iHost = 0;
  if (iAt >= 0 && (iEndHost < 0 || iAt < iEndHost)) {
    iHost = iAt + 1;
    iEndHost = sRest.FindOneOf(u"/;?#", iHost);
  }
  CVelString sHost = iEndHost < 0 ? sRest.Mid(iHost) : sRest.Mid(iHost, iEndHost - iHost);
  int iPort = sHost.Find(u':');
  if (iPort >= 0) {
    CVelString sPort = sHost.Mid(iPort + 1);
    sPort.TrimLeft();
    int i = 0;
    if (i < sPort.GetLength() && (sPort[i] == '+' || sPort[i] == '-')) ++i;
    if (i >= sPort.GetLength() || sPort[i] < '0' || sPort[i] > '9') return false;
    sHost = sHost.Left(iPort);
  }
  parsed.m_sHost = sHost;
  return true;
}

CVelString RfDomainFromUrl(const CVelString& sUrl, bool bWithSuffix, bool bWithScheme, bool bCapitalize) {
  Table();  // built once, thread-safe
  if (sUrl == CVelString(u"{Win32Dlg}")) return sUrl;
  CVelString sLower = sUrl;
  sLower.MakeLower();
  if (RfStartsWith(sLower, u"about:") || RfStartsWith(sLower, u"javascript:") || sLower == CVelString(u"http://"))
    return CVelString();
  RfParsedUrl parsed;
  CVelString sPrefix, sDomain, sSuffix;
  if (!RfParseUrl(parsed, sLower)) {
    sPrefix = u"what://";
    sDomain = u"(unparseable)";
  } else if (parsed.m_nClass == 3) {
    sPrefix = u"file://";
    sDomain = u"(file)";
  } else {
    CVelString sHost = parsed.m_sHost;
    sHost.MakeLower();
    if (sHost.IsEmpty() && parsed.m_nClass == 0) sHost = parsed.m_sPath;
    if (sHost == CVelString(u"127.0.0.1")) sHost = u"localhost";
    sPrefix = parsed.m_nClass == 2 ? u"ftp://" : u"http://";
    if (RfIsIpAddress(sHost)) {
      sDomain = sHost;
    } else {
      if (sHost.Find(u'.') >= 0 && (RfStartsWith(sHost, u"www") || RfStartsWith(sHost, u"cgi")))
        sHost = sHost.Mid(sHost.Find(u'.') + 1);
      int iLast = sHost.ReverseFind(u'.');
      if (iLast >= 0) {
        CVelString sTop = sHost.Mid(iLast + 1);
        CVelString sRestHost = sHost.Left(iLast);
        bool bHit = false;
        int iSecond = sRestHost.ReverseFind(u'.');
        if (iSecond >= 0) {
          CVelString sSecond = sRestHost.Mid(iSecond + 1);
          if (TableHas(sTop, sSecond)) {
            sSuffix = CVelString(u".") + sSecond + u"." + sTop;
            bHit = true;
          } else {
            CVelString sBefore = sRestHost.Left(iSecond);
            int iThird = sBefore.ReverseFind(u'.');
            if (iThird >= 0) {
              CVelString sTwo = sBefore.Mid(iThird + 1) + u"." + sSecond;
              if (TableHas(sTop, sTwo)) {
                sSuffix = CVelString(u".") + sTwo + u"." + sTop;
                bHit = true;
              }
            }
          }
        }
        if (bHit) {
          sHost = sHost.Left(sHost.GetLength() - sSuffix.GetLength());
        } else {
          sSuffix = CVelString(u".") + sTop;
          sHost = sRestHost;
          int iDot = sHost.ReverseFind(u'.');
          if (sTop.GetLength() == 2 && iDot >= 0) {
            CVelString sSecond = sHost.Mid(iDot + 1);
            bool bGeneric = sSuffix == CVelString(u".us");
            for (const char16_t* sz : kGenericSecond) bGeneric = bGeneric || sSecond == CVelString(sz);
            if (bGeneric) {
              sSuffix = CVelString(u".") + sSecond + sSuffix;
              sHost = sHost.Left(iDot);
            }
          }
        }
        int iDot = sHost.ReverseFind(u'.');
        sDomain = iDot >= 0 ? sHost.Mid(iDot + 1) : sHost;
      } else {
        sDomain = sHost;
      }
    }
  }
  if (bCapitalize && !sDomain.IsEmpty()) sDomain.SetAt(0, vel_towupper(sDomain[0]));
  if (!bWithSuffix) return sDomain;
  if (!bWithScheme) return sDomain + sSuffix;
  return sPrefix + sDomain + sSuffix;
}

}  // namespace ts
