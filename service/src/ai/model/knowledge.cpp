#include "ai/model/knowledge.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <unordered_map>

namespace tarvel::ai::knowledge {

namespace {

struct KindInfo {
  std::string_view name;  // shown to people: "Looks like groceries"
  bool income;
  // Category names that fit, best first, lower case with "&" written "and".
  std::vector<std::string_view> names;
};

enum : int {
  kGroceries,
  kEatingOut,
  kTakeaway,
  kCoffee,
  kPub,
  kTransport,
  kTaxi,
  kFuel,
  kCar,
  kEnergy,
  kWater,
  kCouncilTax,
  kBroadband,
  kMobile,
  kTvLicence,
  kInsurance,
  kStreaming,
  kShopping,
  kClothes,
  kHome,
  kHealth,
  kPersonalCare,
  kFitness,
  kEntertainment,
  kHolidays,
  kChildren,
  kPets,
  kGifts,
  kCharity,
  kCash,
  kRent,
  kMortgage,
  kSalary,
  kBenefits,
  kInterest,
  kEducation,
};

const std::vector<KindInfo>& kinds() {
  static const std::vector<KindInfo> all = {
      {"groceries",
       false,
       {"groceries", "grocery", "food shopping", "supermarket", "food", "food and drink",
        "household"}},
      {"eating out",
       false,
       {"eating out", "restaurants", "restaurant", "dining out", "dining", "meals out",
        "food and drink", "takeaways", "takeaway", "going out"}},
      {"takeaways",
       false,
       {"takeaways", "takeaway", "eating out", "restaurants", "dining out", "food and drink"}},
      {"coffee",
       false,
       {"coffee", "cafes", "eating out", "restaurants", "dining out", "food and drink"}},
      {"pubs and bars",
       false,
       {"pubs", "drinks", "going out", "eating out", "nights out", "social", "entertainment"}},
      {"transport",
       false,
       {"transport", "public transport", "travel", "commuting", "trains", "getting around"}},
      {"taxis", false, {"taxis", "taxi", "transport", "travel", "getting around"}},
      {"fuel",
       false,
       {"fuel", "petrol", "diesel", "car fuel", "motoring", "car", "transport", "travel"}},
      {"car costs",
       false,
       {"car", "motoring", "car costs", "vehicle", "car maintenance", "transport", "travel"}},
      {"energy",
       false,
       {"energy", "gas and electricity", "gas and electric", "electricity", "gas", "utilities",
        "household bills", "bills"}},
      {"water", false, {"water", "utilities", "household bills", "bills"}},
      {"council tax", false, {"council tax", "household bills", "bills"}},
      {"broadband",
       false,
       {"broadband", "internet", "phone and internet", "phone and broadband", "utilities",
        "household bills", "bills"}},
      {"phone",
       false,
       {"mobile", "mobile phone", "phone", "phones", "phone and internet", "household bills",
        "bills"}},
      {"TV licence", false, {"tv licence", "household bills", "bills", "subscriptions"}},
      {"insurance", false, {"insurance", "household bills", "bills"}},
      {"subscriptions",
       false,
       {"subscriptions", "streaming", "memberships", "entertainment", "fun"}},
      {"shopping",
       false,
       {"shopping", "general shopping", "household", "clothes", "stuff", "spending money"}},
      {"clothes", false, {"clothes", "clothing", "shopping", "general shopping"}},
      {"home and DIY",
       false,
       {"home", "household", "home and garden", "diy", "house", "home improvements", "shopping"}},
      {"health", false, {"health", "healthcare", "medical", "pharmacy", "wellbeing"}},
      {"personal care",
       false,
       {"personal care", "hair", "beauty", "toiletries", "health", "shopping"}},
      {"fitness", false, {"gym", "fitness", "sport", "sports", "health", "subscriptions"}},
      {"entertainment",
       false,
       {"entertainment", "leisure", "fun", "going out", "hobbies", "days out"}},
      {"holidays", false, {"holidays", "holiday", "travel"}},
      {"children", false, {"childcare", "children", "kids", "school"}},
      {"pets", false, {"pets", "pet"}},
      {"gifts", false, {"gifts", "presents", "gifts and charity"}},
      {"charity", false, {"charity", "donations", "giving", "gifts and charity", "gifts"}},
      {"cash", false, {"cash", "cash withdrawals", "spending money"}},
      {"rent", false, {"rent", "housing", "rent and mortgage", "mortgage", "home"}},
      {"mortgage", false, {"mortgage", "housing", "rent and mortgage", "rent", "home"}},
      {"salary", true, {"salary", "wages", "pay", "income", "earnings", "take home pay"}},
      {"benefits", true, {"benefits", "child benefit", "other income", "income"}},
      {"interest", true, {"interest", "savings interest", "other income", "income"}},
      {"education", false, {"education", "books", "school", "courses", "children"}},
  };
  return all;
}

struct Entry {
  std::string_view pattern;
  Kind kind;
  double strength;
};

// Brand names say much (0.9); everyday words a little less (0.7 and below).
const std::vector<Entry>& entries() {
  static const std::vector<Entry> all = {
      // Supermarkets and food shops.
      {"TESCO", kGroceries, 0.9},
      {"SAINSBURY", kGroceries, 0.9},
      {"ASDA", kGroceries, 0.9},
      {"MORRISONS", kGroceries, 0.9},
      {"WM MORRISON", kGroceries, 0.9},
      {"ALDI", kGroceries, 0.92},
      {"LIDL", kGroceries, 0.92},
      {"WAITROSE", kGroceries, 0.9},
      {"OCADO", kGroceries, 0.92},
      {"ICELAND", kGroceries, 0.85},
      {"COOP", kGroceries, 0.85},
      {"CO OP", kGroceries, 0.85},
      {"COOPERATIVE", kGroceries, 0.85},
      {"M&S SIMPLY FOOD", kGroceries, 0.9},
      {"M&S FOOD", kGroceries, 0.9},
      {"SPAR", kGroceries, 0.85},
      {"NISA", kGroceries, 0.85},
      {"BUDGENS", kGroceries, 0.85},
      {"FARMFOODS", kGroceries, 0.9},
      {"COSTCO", kGroceries, 0.8},
      {"BOOTHS", kGroceries, 0.85},
      {"ONE STOP", kGroceries, 0.85},
      {"LONDIS", kGroceries, 0.85},
      {"PREMIER", kGroceries, 0.6},
      {"GREGGS", kCoffee, 0.85},
      {"SUPERMARKET", kGroceries, 0.8},
      {"FOODSTORE", kGroceries, 0.75},
      {"FOOD STORE", kGroceries, 0.75},
      {"MINI MARKET", kGroceries, 0.75},
      {"MINIMARKET", kGroceries, 0.75},
      {"BUTCHER", kGroceries, 0.75},
      {"BUTCHERS", kGroceries, 0.75},
      {"GREENGROCER", kGroceries, 0.75},
      {"BAKERY", kGroceries, 0.6},
      {"GROCER", kGroceries, 0.75},
      {"GROCERIES", kGroceries, 0.75},
      {"FARM SHOP", kGroceries, 0.7},
      {"MILK", kGroceries, 0.6},
      // Eating out, takeaways, coffee and pubs.
      {"MCDONALDS", kEatingOut, 0.85},
      {"BURGER KING", kEatingOut, 0.85},
      {"KFC", kEatingOut, 0.85},
      {"NANDOS", kEatingOut, 0.9},
      {"PIZZA EXPRESS", kEatingOut, 0.9},
      {"PIZZA HUT", kEatingOut, 0.85},
      {"WAGAMAMA", kEatingOut, 0.9},
      {"ZIZZI", kEatingOut, 0.9},
      {"PREZZO", kEatingOut, 0.9},
      {"FRANKIE", kEatingOut, 0.85},
      {"TOBY CARVERY", kEatingOut, 0.9},
      {"HARVESTER", kEatingOut, 0.9},
      {"BEEFEATER", kEatingOut, 0.9},
      {"FIVE GUYS", kEatingOut, 0.9},
      {"LEON", kEatingOut, 0.75},
      {"ITSU", kEatingOut, 0.85},
      {"WASABI", kEatingOut, 0.85},
      {"YO SUSHI", kEatingOut, 0.9},
      {"TGI", kEatingOut, 0.85},
      {"SUBWAY", kEatingOut, 0.8},
      {"PRET", kCoffee, 0.85},
      {"PRET A MANGER", kCoffee, 0.9},
      {"COSTA", kCoffee, 0.9},
      {"STARBUCKS", kCoffee, 0.9},
      {"CAFFE NERO", kCoffee, 0.9},
      {"NERO", kCoffee, 0.8},
      {"COFFEE", kCoffee, 0.75},
      {"CAFE", kEatingOut, 0.75},
      {"CAFFE", kEatingOut, 0.75},
      {"TEA ROOM", kEatingOut, 0.75},
      {"TEAROOM", kEatingOut, 0.75},
      {"RESTAURANT", kEatingOut, 0.8},
      {"BISTRO", kEatingOut, 0.8},
      {"BRASSERIE", kEatingOut, 0.8},
      {"TRATTORIA", kEatingOut, 0.8},
      {"PIZZERIA", kEatingOut, 0.8},
      {"GRILL", kEatingOut, 0.7},
      {"DINER", kEatingOut, 0.75},
      {"KITCHEN", kEatingOut, 0.6},
      {"CANTEEN", kEatingOut, 0.7},
      {"SUSHI", kEatingOut, 0.8},
      {"CURRY", kTakeaway, 0.75},
      {"TANDOORI", kTakeaway, 0.75},
      {"BALTI", kTakeaway, 0.75},
      {"SPICE", kTakeaway, 0.6},
      {"PIZZA", kTakeaway, 0.7},
      {"KEBAB", kTakeaway, 0.8},
      {"CHIPPY", kTakeaway, 0.8},
      {"FISH BAR", kTakeaway, 0.8},
      {"FISH CHIPS", kTakeaway, 0.8},
      {"CHINESE", kTakeaway, 0.7},
      {"TAKEAWAY", kTakeaway, 0.8},
      {"DELIVEROO", kTakeaway, 0.9},
      {"JUST EAT", kTakeaway, 0.9},
      {"JUSTEAT", kTakeaway, 0.9},
      {"UBER EATS", kTakeaway, 0.9},
      {"DOMINOS", kTakeaway, 0.9},
      {"PAPA JOHNS", kTakeaway, 0.9},
      {"WETHERSPOON", kPub, 0.85},
      {"JD WETHERSPOON", kPub, 0.85},
      {"PUB", kPub, 0.75},
      {"INN", kPub, 0.65},
      {"ARMS", kPub, 0.7},
      {"TAVERN", kPub, 0.75},
      {"BREWERY", kPub, 0.7},
      {"BREWDOG", kPub, 0.85},
      {"TAPROOM", kPub, 0.75},
      {"WINE BAR", kPub, 0.75},
      // Getting around.
      {"TFL", kTransport, 0.92},
      {"TFL TRAVEL", kTransport, 0.95},
      {"TRANSPORT FOR LONDON", kTransport, 0.95},
      {"TRAINLINE", kTransport, 0.9},
      {"NATIONAL RAIL", kTransport, 0.9},
      {"LNER", kTransport, 0.9},
      {"AVANTI", kTransport, 0.9},
      {"GWR", kTransport, 0.9},
      {"NORTHERN", kTransport, 0.6},
      {"NORTHERN TRAINS", kTransport, 0.9},
      {"NORTHERN RAIL", kTransport, 0.9},
      {"SOUTHERN RAIL", kTransport, 0.9},
      {"SOUTHEASTERN", kTransport, 0.9},
      {"THAMESLINK", kTransport, 0.9},
      {"SCOTRAIL", kTransport, 0.9},
      {"CROSSCOUNTRY", kTransport, 0.9},
      {"TRANSPENNINE", kTransport, 0.9},
      {"MERSEYRAIL", kTransport, 0.9},
      {"C2C", kTransport, 0.9},
      {"ELIZABETH LINE", kTransport, 0.9},
      {"STAGECOACH", kTransport, 0.9},
      {"FIRST BUS", kTransport, 0.9},
      {"ARRIVA", kTransport, 0.9},
      {"GO AHEAD", kTransport, 0.85},
      {"NATIONAL EXPRESS", kTransport, 0.85},
      {"MEGABUS", kTransport, 0.9},
      {"METROLINK", kTransport, 0.9},
      {"RAIL", kTransport, 0.75},
      {"RAILWAY", kTransport, 0.75},
      {"TRAINS", kTransport, 0.8},
      {"BUS", kTransport, 0.7},
      {"BUSES", kTransport, 0.75},
      {"TRAM", kTransport, 0.75},
      {"FERRY", kTransport, 0.6},
      {"OYSTER", kTransport, 0.85},
      {"LIME", kTransport, 0.6},
      {"SANTANDER CYCLES", kTransport, 0.9},
      {"UBER", kTaxi, 0.85},
      {"BOLT", kTaxi, 0.75},
      {"ADDISON LEE", kTaxi, 0.9},
      {"FREENOW", kTaxi, 0.9},
      {"FREE NOW", kTaxi, 0.9},
      {"TAXI", kTaxi, 0.8},
      {"TAXIS", kTaxi, 0.8},
      {"CABS", kTaxi, 0.7},
      {"MINICABS", kTaxi, 0.8},
      {"SHELL", kFuel, 0.85},
      {"ESSO", kFuel, 0.9},
      {"BP", kFuel, 0.85},
      {"TEXACO", kFuel, 0.9},
      {"JET", kFuel, 0.6},
      {"GULF", kFuel, 0.8},
      {"MURCO", kFuel, 0.9},
      {"APPLEGREEN", kFuel, 0.9},
      {"EG GROUP", kFuel, 0.8},
      {"PETROL", kFuel, 0.9},
      {"PETROLEUM", kFuel, 0.85},
      {"FUEL", kFuel, 0.85},
      {"FUELS", kFuel, 0.85},
      {"DIESEL", kFuel, 0.85},
      {"FILLING STATION", kFuel, 0.85},
      {"SERVICE STATION", kFuel, 0.8},
      {"TESCO PETROL", kFuel, 0.95},
      {"TESCO PFS", kFuel, 0.95},
      {"SAINSBURYS PETROL", kFuel, 0.95},
      {"ASDA PETROL", kFuel, 0.95},
      {"MORRISONS PETROL", kFuel, 0.95},
      {"PFS", kFuel, 0.85},
      {"DVLA", kCar, 0.9},
      {"VEHICLE TAX", kCar, 0.9},
      {"NCP", kCar, 0.85},
      {"PARKING", kCar, 0.8},
      {"CAR PARK", kCar, 0.85},
      {"RINGGO", kCar, 0.9},
      {"PAYBYPHONE", kCar, 0.85},
      {"JUSTPARK", kCar, 0.9},
      {"KWIK FIT", kCar, 0.9},
      {"HALFORDS", kCar, 0.8},
      {"GARAGE", kCar, 0.6},
      {"MOTORS", kCar, 0.6},
      {"TYRES", kCar, 0.8},
      {"MOT", kCar, 0.7},
      {"CAR WASH", kCar, 0.8},
      {"DART CHARGE", kCar, 0.9},
      {"CONGESTION CHARGE", kCar, 0.85},
      {"RAC", kCar, 0.8},
      {"AA", kCar, 0.6},
      // Household bills.
      {"OCTOPUS ENERGY", kEnergy, 0.95},
      {"OCTOPUS", kEnergy, 0.8},
      {"BRITISH GAS", kEnergy, 0.95},
      {"EDF", kEnergy, 0.9},
      {"EDF ENERGY", kEnergy, 0.95},
      {"EON", kEnergy, 0.9},
      {"E ON", kEnergy, 0.9},
      {"EON NEXT", kEnergy, 0.95},
      {"OVO", kEnergy, 0.9},
      {"OVO ENERGY", kEnergy, 0.95},
      {"SCOTTISH POWER", kEnergy, 0.95},
      {"SCOTTISHPOWER", kEnergy, 0.95},
      {"SSE", kEnergy, 0.85},
      {"UTILITA", kEnergy, 0.95},
      {"SO ENERGY", kEnergy, 0.95},
      {"SHELL ENERGY", kEnergy, 0.95},
      {"BULB", kEnergy, 0.85},
      {"ECOTRICITY", kEnergy, 0.95},
      {"GOOD ENERGY", kEnergy, 0.95},
      {"ENERGY", kEnergy, 0.8},
      {"ELECTRIC", kEnergy, 0.7},
      {"ELECTRICITY", kEnergy, 0.85},
      {"POWER", kEnergy, 0.6},
      {"THAMES WATER", kWater, 0.95},
      {"SEVERN TRENT", kWater, 0.95},
      {"ANGLIAN WATER", kWater, 0.95},
      {"UNITED UTILITIES", kWater, 0.95},
      {"YORKSHIRE WATER", kWater, 0.95},
      {"SOUTHERN WATER", kWater, 0.95},
      {"WESSEX WATER", kWater, 0.95},
      {"WELSH WATER", kWater, 0.95},
      {"DWR CYMRU", kWater, 0.95},
      {"NORTHUMBRIAN WATER", kWater, 0.95},
      {"SOUTH WEST WATER", kWater, 0.95},
      {"AFFINITY WATER", kWater, 0.95},
      {"SCOTTISH WATER", kWater, 0.95},
      {"WATER", kWater, 0.8},
      {"COUNCIL TAX", kCouncilTax, 0.95},
      {"CTAX", kCouncilTax, 0.9},
      {"COUNCIL", kCouncilTax, 0.8},
      {"BOROUGH COUNCIL", kCouncilTax, 0.85},
      {"CITY COUNCIL", kCouncilTax, 0.85},
      {"DISTRICT COUNCIL", kCouncilTax, 0.85},
      {"BT", kBroadband, 0.8},
      {"BT GROUP", kBroadband, 0.9},
      {"VIRGIN MEDIA", kBroadband, 0.92},
      {"SKY", kBroadband, 0.7},
      {"SKY DIGITAL", kStreaming, 0.85},
      {"TALKTALK", kBroadband, 0.95},
      {"PLUSNET", kBroadband, 0.95},
      {"HYPEROPTIC", kBroadband, 0.95},
      {"COMMUNITY FIBRE", kBroadband, 0.95},
      {"SHELL BROADBAND", kBroadband, 0.95},
      {"BROADBAND", kBroadband, 0.9},
      {"FIBRE", kBroadband, 0.7},
      {"VODAFONE", kMobile, 0.9},
      {"O2", kMobile, 0.9},
      {"EE", kMobile, 0.85},
      {"THREE", kMobile, 0.7},
      {"GIFFGAFF", kMobile, 0.95},
      {"TESCO MOBILE", kMobile, 0.95},
      {"SKY MOBILE", kMobile, 0.95},
      {"VOXI", kMobile, 0.95},
      {"SMARTY", kMobile, 0.95},
      {"LEBARA", kMobile, 0.95},
      {"ID MOBILE", kMobile, 0.95},
      {"LYCAMOBILE", kMobile, 0.95},
      {"MOBILE", kMobile, 0.7},
      {"TV LICENCE", kTvLicence, 0.95},
      {"TV LICENSING", kTvLicence, 0.95},
      {"TVL", kTvLicence, 0.8},
      {"AVIVA", kInsurance, 0.85},
      {"ADMIRAL", kInsurance, 0.9},
      {"DIRECT LINE", kInsurance, 0.9},
      {"LV", kInsurance, 0.75},
      {"AXA", kInsurance, 0.85},
      {"CHURCHILL", kInsurance, 0.85},
      {"HASTINGS", kInsurance, 0.75},
      {"LEGAL GENERAL", kInsurance, 0.85},
      {"LEGAL & GENERAL", kInsurance, 0.85},
      {"ZURICH", kInsurance, 0.85},
      {"VITALITY", kInsurance, 0.8},
      {"BUPA", kHealth, 0.8},
      {"INSURANCE", kInsurance, 0.85},
      {"ASSURANCE", kInsurance, 0.8},
      {"INSURE", kInsurance, 0.8},
      // Subscriptions.
      {"NETFLIX", kStreaming, 0.95},
      {"SPOTIFY", kStreaming, 0.95},
      {"DISNEY PLUS", kStreaming, 0.95},
      {"DISNEYPLUS", kStreaming, 0.95},
      {"AMAZON PRIME", kStreaming, 0.9},
      {"PRIME VIDEO", kStreaming, 0.95},
      {"PRIME", kStreaming, 0.6},
      {"NOW TV", kStreaming, 0.9},
      {"NOWTV", kStreaming, 0.9},
      {"APPLE COM BILL", kStreaming, 0.85},
      {"APPLE", kStreaming, 0.6},
      {"ITUNES", kStreaming, 0.85},
      {"GOOGLE PLAY", kStreaming, 0.8},
      {"YOUTUBE", kStreaming, 0.85},
      {"AUDIBLE", kStreaming, 0.9},
      {"KINDLE", kStreaming, 0.6},
      {"PARAMOUNT", kStreaming, 0.85},
      {"BRITBOX", kStreaming, 0.95},
      {"DAZN", kStreaming, 0.95},
      {"MICROSOFT", kStreaming, 0.7},
      {"XBOX", kStreaming, 0.75},
      {"PLAYSTATION", kStreaming, 0.75},
      {"ADOBE", kStreaming, 0.85},
      {"DROPBOX", kStreaming, 0.9},
      {"ICLOUD", kStreaming, 0.9},
      {"PATREON", kStreaming, 0.85},
      {"CHATGPT", kStreaming, 0.85},
      {"OPENAI", kStreaming, 0.85},
      {"DEEZER", kStreaming, 0.95},
      {"TIDAL", kStreaming, 0.8},
      {"GUARDIAN", kStreaming, 0.6},
      {"SUBSCRIPTION", kStreaming, 0.8},
      {"MEMBERSHIP", kStreaming, 0.6},
      // Shopping.
      {"AMAZON", kShopping, 0.85},
      {"AMZN", kShopping, 0.85},
      {"AMZN MKTP", kShopping, 0.9},
      {"AMAZON MARKETPLACE", kShopping, 0.9},
      {"EBAY", kShopping, 0.9},
      {"ARGOS", kShopping, 0.9},
      {"JOHN LEWIS", kShopping, 0.85},
      {"CURRYS", kShopping, 0.9},
      {"WHSMITH", kShopping, 0.85},
      {"WH SMITH", kShopping, 0.85},
      {"WILKO", kShopping, 0.85},
      {"B&M", kShopping, 0.85},
      {"HOME BARGAINS", kShopping, 0.85},
      {"POUNDLAND", kShopping, 0.85},
      {"THE RANGE", kHome, 0.8},
      {"RANGE", kHome, 0.6},
      {"TK MAXX", kClothes, 0.8},
      {"TKMAXX", kClothes, 0.8},
      {"PRIMARK", kClothes, 0.9},
      {"NEXT", kClothes, 0.7},
      {"H&M", kClothes, 0.9},
      {"ZARA", kClothes, 0.9},
      {"UNIQLO", kClothes, 0.9},
      {"ASOS", kClothes, 0.9},
      {"BOOHOO", kClothes, 0.9},
      {"SHEIN", kClothes, 0.9},
      {"MARKS SPENCER", kShopping, 0.7},
      {"M&S", kShopping, 0.65},
      {"MARKS & SPENCER", kShopping, 0.7},
      {"DEBENHAMS", kClothes, 0.85},
      {"SPORTS DIRECT", kClothes, 0.8},
      {"JD SPORTS", kClothes, 0.85},
      {"CLARKS", kClothes, 0.85},
      {"SCHUH", kClothes, 0.9},
      {"NEW LOOK", kClothes, 0.9},
      {"RIVER ISLAND", kClothes, 0.9},
      {"FAT FACE", kClothes, 0.9},
      {"WHITE STUFF", kClothes, 0.9},
      {"MATALAN", kClothes, 0.9},
      {"NEXT RETAIL", kClothes, 0.85},
      {"DUNELM", kHome, 0.9},
      {"IKEA", kHome, 0.9},
      {"B&Q", kHome, 0.9},
      {"SCREWFIX", kHome, 0.9},
      {"TOOLSTATION", kHome, 0.9},
      {"HOMEBASE", kHome, 0.9},
      {"WICKES", kHome, 0.9},
      {"DIY", kHome, 0.8},
      {"HARDWARE", kHome, 0.75},
      {"GARDEN CENTRE", kHome, 0.85},
      {"DOBBIES", kHome, 0.85},
      {"HOBBYCRAFT", kEntertainment, 0.7},
      {"WATERSTONES", kEducation, 0.6},
      {"APPLE STORE", kShopping, 0.85},
      {"SHOP", kShopping, 0.55},
      {"STORES", kShopping, 0.5},
      {"ETSY", kShopping, 0.85},
      {"VINTED", kClothes, 0.8},
      {"TEMU", kShopping, 0.9},
      {"ALIEXPRESS", kShopping, 0.9},
      {"SMYTHS", kChildren, 0.75},
      {"ENTERTAINER", kChildren, 0.7},
      {"MOTHERCARE", kChildren, 0.85},
      {"CARDS", kGifts, 0.5},
      {"CARD FACTORY", kGifts, 0.85},
      {"MOONPIG", kGifts, 0.9},
      {"FUNKY PIGEON", kGifts, 0.9},
      {"INTERFLORA", kGifts, 0.9},
      {"FLORIST", kGifts, 0.8},
      {"FLOWERS", kGifts, 0.7},
      // Health and personal care.
      {"BOOTS", kHealth, 0.75},
      {"SUPERDRUG", kPersonalCare, 0.75},
      {"PHARMACY", kHealth, 0.9},
      {"CHEMIST", kHealth, 0.85},
      {"CHEMISTS", kHealth, 0.85},
      {"LLOYDS PHARMACY", kHealth, 0.95},
      {"DENTAL", kHealth, 0.9},
      {"DENTIST", kHealth, 0.9},
      {"DENTISTS", kHealth, 0.9},
      {"OPTICIAN", kHealth, 0.9},
      {"OPTICIANS", kHealth, 0.9},
      {"SPECSAVERS", kHealth, 0.95},
      {"VISION EXPRESS", kHealth, 0.95},
      {"NHS", kHealth, 0.85},
      {"PRESCRIPTION", kHealth, 0.9},
      {"MEDICAL", kHealth, 0.85},
      {"CLINIC", kHealth, 0.8},
      {"PHYSIO", kHealth, 0.85},
      {"PHYSIOTHERAPY", kHealth, 0.85},
      {"HOLLAND BARRETT", kHealth, 0.8},
      {"HOLLAND & BARRETT", kHealth, 0.8},
      {"HAIR", kPersonalCare, 0.8},
      {"HAIRDRESSER", kPersonalCare, 0.85},
      {"HAIRDRESSERS", kPersonalCare, 0.85},
      {"BARBER", kPersonalCare, 0.85},
      {"BARBERS", kPersonalCare, 0.85},
      {"SALON", kPersonalCare, 0.8},
      {"BEAUTY", kPersonalCare, 0.8},
      {"NAILS", kPersonalCare, 0.8},
      {"SPA", kPersonalCare, 0.7},
      {"GYM", kFitness, 0.9},
      {"PUREGYM", kFitness, 0.95},
      {"PURE GYM", kFitness, 0.95},
      {"THE GYM", kFitness, 0.95},
      {"DAVID LLOYD", kFitness, 0.9},
      {"NUFFIELD", kFitness, 0.8},
      {"BANNATYNE", kFitness, 0.9},
      {"VIRGIN ACTIVE", kFitness, 0.95},
      {"ANYTIME FITNESS", kFitness, 0.95},
      {"FITNESS", kFitness, 0.85},
      {"LEISURE", kFitness, 0.7},
      {"LEISURE CENTRE", kFitness, 0.85},
      {"SWIMMING", kFitness, 0.8},
      {"YOGA", kFitness, 0.8},
      {"PILATES", kFitness, 0.8},
      {"PARKRUN", kFitness, 0.8},
      {"STRAVA", kFitness, 0.85},
      // Going out, holidays.
      {"ODEON", kEntertainment, 0.95},
      {"CINEWORLD", kEntertainment, 0.95},
      {"VUE", kEntertainment, 0.9},
      {"PICTUREHOUSE", kEntertainment, 0.95},
      {"EVERYMAN", kEntertainment, 0.9},
      {"CINEMA", kEntertainment, 0.9},
      {"THEATRE", kEntertainment, 0.85},
      {"TICKETMASTER", kEntertainment, 0.9},
      {"SEETICKETS", kEntertainment, 0.9},
      {"SEE TICKETS", kEntertainment, 0.9},
      {"EVENTBRITE", kEntertainment, 0.85},
      {"BOWLING", kEntertainment, 0.85},
      {"MUSEUM", kEntertainment, 0.8},
      {"NATIONAL TRUST", kEntertainment, 0.85},
      {"ENGLISH HERITAGE", kEntertainment, 0.85},
      {"ZOO", kEntertainment, 0.8},
      {"STEAM", kEntertainment, 0.75},
      {"NINTENDO", kEntertainment, 0.8},
      {"GAME", kEntertainment, 0.6},
      {"LOTTERY", kEntertainment, 0.8},
      {"NATIONAL LOTTERY", kEntertainment, 0.9},
      {"BET365", kEntertainment, 0.85},
      {"EASYJET", kHolidays, 0.92},
      {"RYANAIR", kHolidays, 0.92},
      {"JET2", kHolidays, 0.92},
      {"BRITISH AIRWAYS", kHolidays, 0.92},
      {"AIRWAYS", kHolidays, 0.85},
      {"AIRLINES", kHolidays, 0.85},
      {"WIZZ AIR", kHolidays, 0.92},
      {"TUI", kHolidays, 0.9},
      {"BOOKING COM", kHolidays, 0.9},
      {"BOOKING", kHolidays, 0.7},
      {"AIRBNB", kHolidays, 0.9},
      {"EXPEDIA", kHolidays, 0.9},
      {"HOTELS", kHolidays, 0.85},
      {"HOTEL", kHolidays, 0.85},
      {"PREMIER INN", kHolidays, 0.85},
      {"TRAVELODGE", kHolidays, 0.85},
      {"HOLIDAY INN", kHolidays, 0.85},
      {"CENTER PARCS", kHolidays, 0.9},
      {"HAVEN", kHolidays, 0.7},
      {"EUROSTAR", kHolidays, 0.85},
      {"HOSTEL", kHolidays, 0.8},
      {"AIRPORT", kHolidays, 0.7},
      {"DUTY FREE", kHolidays, 0.8},
      {"HOLIDAYS", kHolidays, 0.8},
      {"POST OFFICE", kShopping, 0.6},
      {"ROYAL MAIL", kShopping, 0.6},
      // Family, pets, giving, cash, housing.
      {"NURSERY", kChildren, 0.8},
      {"CHILDCARE", kChildren, 0.9},
      {"CHILDMINDER", kChildren, 0.9},
      {"SCHOOL", kChildren, 0.75},
      {"SCHOOLS", kChildren, 0.75},
      {"PARENTPAY", kChildren, 0.9},
      {"PARENT PAY", kChildren, 0.9},
      {"SCOPAY", kChildren, 0.9},
      {"AFTER SCHOOL", kChildren, 0.85},
      {"PETS AT HOME", kPets, 0.95},
      {"PETSATHOME", kPets, 0.95},
      {"PET", kPets, 0.7},
      {"PETS", kPets, 0.8},
      {"VETS", kPets, 0.9},
      {"VET", kPets, 0.85},
      {"VETERINARY", kPets, 0.9},
      {"ZOOPLUS", kPets, 0.95},
      {"TAILS", kPets, 0.7},
      {"BUTTERNUT BOX", kPets, 0.95},
      {"GROOMING", kPets, 0.7},
      {"CHARITY", kCharity, 0.85},
      {"DONATION", kCharity, 0.85},
      {"JUSTGIVING", kCharity, 0.9},
      {"JUST GIVING", kCharity, 0.9},
      {"OXFAM", kCharity, 0.8},
      {"CANCER RESEARCH", kCharity, 0.8},
      {"BRITISH HEART", kCharity, 0.8},
      {"RSPCA", kCharity, 0.85},
      {"RNLI", kCharity, 0.85},
      {"SAVE THE CHILDREN", kCharity, 0.85},
      {"UNICEF", kCharity, 0.85},
      {"MACMILLAN", kCharity, 0.85},
      {"WATERAID", kCharity, 0.85},
      {"RED CROSS", kCharity, 0.85},
      {"GOFUNDME", kCharity, 0.85},
      {"CASH", kCash, 0.85},
      {"ATM", kCash, 0.9},
      {"CASHPOINT", kCash, 0.95},
      {"LINK ATM", kCash, 0.95},
      {"CASH WITHDRAWAL", kCash, 0.95},
      {"NOTEMACHINE", kCash, 0.95},
      {"RENT", kRent, 0.85},
      {"LETTINGS", kRent, 0.85},
      {"LETTING", kRent, 0.85},
      {"ESTATE AGENTS", kRent, 0.75},
      {"PROPERTY", kRent, 0.6},
      {"HOUSING", kRent, 0.75},
      {"HOUSING ASSOCIATION", kRent, 0.85},
      {"MORTGAGE", kMortgage, 0.9},
      {"MORTGAGES", kMortgage, 0.9},
      {"NATIONWIDE MORTGAGE", kMortgage, 0.95},
      {"HALIFAX MORTGAGE", kMortgage, 0.95},
      // Income.
      {"SALARY", kSalary, 0.95},
      {"WAGES", kSalary, 0.95},
      {"WAGE", kSalary, 0.9},
      {"PAYROLL", kSalary, 0.95},
      {"PAY", kSalary, 0.5},
      {"NET PAY", kSalary, 0.9},
      {"MONTHLY PAY", kSalary, 0.9},
      {"BONUS", kSalary, 0.7},
      {"HMRC", kBenefits, 0.6},
      {"CHILD BENEFIT", kBenefits, 0.95},
      {"HMRC CHILD BENEFIT", kBenefits, 0.95},
      {"DWP", kBenefits, 0.9},
      {"UNIVERSAL CREDIT", kBenefits, 0.95},
      {"UC", kBenefits, 0.6},
      {"PENSION", kSalary, 0.7},
      {"TAX CREDITS", kBenefits, 0.95},
      {"INTEREST", kInterest, 0.85},
      {"GROSS INTEREST", kInterest, 0.95},
      {"INTEREST PAID", kInterest, 0.95},
      {"CASHBACK", kInterest, 0.6},
      // Learning.
      {"UNIVERSITY", kEducation, 0.75},
      {"COLLEGE", kEducation, 0.7},
      {"TUITION", kEducation, 0.85},
      {"COURSE", kEducation, 0.7},
      {"UDEMY", kEducation, 0.9},
      {"DUOLINGO", kEducation, 0.85},
      {"BOOKS", kEducation, 0.6},
      {"BOOKSHOP", kEducation, 0.7},
  };
  return all;
}

std::vector<std::string> split(std::string_view pattern) {
  std::vector<std::string> out;
  std::istringstream in{std::string(pattern)};
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// A word fits a pattern word when equal, or equal once a plural or possessive "S" is dropped
// ("SAINSBURYS", "MORRISON").
bool fits(const std::string& word, const std::string& pattern) {
  if (word == pattern) return true;
  if (word.size() == pattern.size() + 1 && word.back() == 'S' && word.size() > 4) {
    return word.compare(0, pattern.size(), pattern) == 0;
  }
  return false;
}

struct Compiled {
  std::vector<std::string> words;
  const Entry* entry;
};

// Patterns filed under their first word, so a lookup costs a hash probe per word.
const std::unordered_map<std::string, std::vector<Compiled>>& index() {
  static const auto built = [] {
    std::unordered_map<std::string, std::vector<Compiled>> map;
    for (const auto& e : entries()) {
      auto words = split(e.pattern);
      // "M&S" and "B&Q" survive cleaning whole; "LEGAL & GENERAL" loses its "&".
      std::erase(words, std::string("&"));
      if (words.empty()) continue;
      const std::string first = words.front();
      map[first].push_back({std::move(words), &e});
    }
    return map;
  }();
  return built;
}

std::string normal_name(std::string_view name) {
  std::string out;
  bool space = true;
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '&') {
      if (!space) out += ' ';
      out += "and ";
      space = true;
    } else if (std::isalnum(c) || c >= 0x80) {
      out += static_cast<char>(std::tolower(c));
      space = false;
    } else if (!space) {
      out += ' ';
      space = true;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Whole-word containment: "gas" is in "gas and electric", not in "vegas".
bool has_words(const std::string& name, std::string_view words) {
  const std::string padded = " " + name + " ";
  return padded.find(" " + std::string(words) + " ") != std::string::npos;
}

}  // namespace

int kind_count() { return static_cast<int>(kinds().size()); }

std::string_view kind_name(Kind kind) {
  return kind >= 0 && kind < kind_count() ? kinds()[static_cast<std::size_t>(kind)].name : "";
}

std::optional<Hit> lookup(const std::vector<std::string>& words) {
  const auto& map = index();
  std::optional<Hit> best;
  std::size_t best_len = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    for (int variant = 0; variant < 2; ++variant) {
      std::string_view w = words[i];
      if (variant == 1) {
        if (w.size() <= 4 || w.back() != 'S') break;
        w.remove_suffix(1);
      }
      const auto it = map.find(std::string(w));
      if (it == map.end()) continue;
      for (const auto& c : it->second) {
        if (i + c.words.size() > words.size()) continue;
        bool all = true;
        for (std::size_t k = 1; k < c.words.size() && all; ++k) {
          all = fits(words[i + k], c.words[k]);
        }
        if (!all) continue;
        const bool better = !best || c.words.size() > best_len ||
                            (c.words.size() == best_len && c.entry->strength > best->strength);
        if (better) {
          best = Hit{c.entry->kind, c.entry->strength, c.entry->pattern};
          best_len = c.words.size();
        }
      }
    }
  }
  return best;
}

std::vector<KindMatch> match_categories(const std::vector<CategoryInfo>& categories) {
  std::vector<std::string> names, groups;
  for (const auto& c : categories) {
    names.push_back(normal_name(c.name));
    groups.push_back(normal_name(c.group));
  }
  std::vector<KindMatch> out(kinds().size());
  for (std::size_t k = 0; k < kinds().size(); ++k) {
    const KindInfo& kind = kinds()[k];
    for (std::size_t c = 0; c < categories.size(); ++c) {
      // Income kinds go only to income categories and spending kinds only to spending ones.
      if (categories[c].income != kind.income) continue;
      double q = 0;
      for (std::size_t h = 0; h < kind.names.size(); ++h) {
        const double rank = std::max(0.5, 1.0 - 0.08 * static_cast<double>(h));
        const std::string_view hint = kind.names[h];
        if (names[c] == hint) {
          q = std::max(q, rank);
        } else if (has_words(names[c], hint)) {
          q = std::max(q, rank * 0.85);
        } else if (!groups[c].empty() && (groups[c] == hint || has_words(groups[c], hint))) {
          q = std::max(q, rank * 0.5);
        }
      }
      if (q > out[k].quality) out[k] = {static_cast<int>(c), q};
    }
  }
  return out;
}

}  // namespace tarvel::ai::knowledge
