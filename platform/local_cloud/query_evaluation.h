#pragma once

#include "platform/cloud/cloud_database.h"
#include "platform/local_cloud/local_store.h"

#include <vector>

namespace local_cloud {

struct EvaluatedDocument {
    QString id;
    QByteArray data;  // as stored; equal texts mean equal documents
    cloud::Map fields;
};

// Throws CloudError ("invalid-argument") for a query the database cannot run: no filter field, a limit below 1.
void checkQuery(const cloud::Query &query);

// The documents of a collection that match query, in its order, limited. Documents without the order-by
// field are left out; numbers compare by value (1 equals 1.0); values of different kinds order as
// null < bool < number < timestamp < string < list < map; ties order by id, descending with the order.
std::vector<EvaluatedDocument> evaluateQuery(const cloud::Query &query, const std::vector<StoredDocument> &collection);

// Equality as the database's filters see it: numbers by value, lists and maps element by element.
bool queryValuesEqual(const cloud::Value &a, const cloud::Value &b);

}  // namespace local_cloud
