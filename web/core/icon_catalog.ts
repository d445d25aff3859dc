// The built-in resource icons, in catalog order. Their pictures are 64×64 PNG files kept beside
// this module; once users store a catalog value its bytes must never change, so the files are
// made once and never regenerated.

export interface IconCatalogEntry {
  id: string;
  name: string;
  /** Data URL of the 64×64 PNG picture. */
  data: string;
  /** The icon value: the picture's base64 text without the data URL prefix. */
  value: string;
}

export const ICON_CATALOG_NAMES: readonly (readonly [id: string, name: string])[] = [
  ["ssh", "SSH-сервер"],
  ["web", "Веб-интерфейс"],
  ["database", "База данных"],
  ["jenkins", "Jenkins"],
  ["github-actions", "GitHub Actions"],
  ["gitlab", "GitLab"],
  ["harness", "Harness"],
  ["circleci", "CircleCI"],
  ["argo", "Argo Workflows"],
  ["teamcity", "TeamCity"],
  ["bamboo", "Bamboo"],
  ["drone", "Drone"],
  ["terraform", "Terraform"],
  ["opentofu", "OpenTofu"],
  ["ansible", "Ansible"],
  ["pulumi", "Pulumi"],
  ["chef", "Chef"],
  ["puppet", "Puppet"],
  ["saltstack", "SaltStack"],
  ["crossplane", "Crossplane"],
  ["docker", "Docker"],
  ["kubernetes", "Kubernetes"],
  ["argocd", "Argo CD"],
  ["helm", "Helm"],
  ["rancher", "Rancher"],
  ["openshift", "OpenShift"],
  ["nomad", "Nomad"],
  ["podman", "Podman"],
  ["k3s", "K3s"],
  ["prometheus", "Prometheus"],
  ["grafana", "Grafana"],
  ["datadog", "Datadog"],
  ["new-relic", "New Relic"],
  ["zabbix", "Zabbix"],
  ["nagios", "Nagios"],
  ["graphite", "Graphite"],
  ["influxdb", "InfluxDB"],
  ["telegraf", "Telegraf"],
  ["elasticsearch", "Elasticsearch"],
  ["logstash", "Logstash"],
  ["kibana", "Kibana"],
  ["loki", "Loki"],
  ["jaeger", "Jaeger"],
  ["zipkin", "Zipkin"],
  ["signoz", "SigNoz"],
  ["opsgenie", "Opsgenie"],
  ["victorops", "VictorOps"],
  ["trivy", "Trivy"],
  ["snyk", "Snyk"],
  ["sonarqube", "SonarQube"],
  ["checkmarx", "Checkmarx"],
  ["aqua", "Aqua Security"],
  ["vault", "Vault"],
  ["falco", "Falco"],
  ["opa", "OPA"],
  ["clair", "Clair"],
  ["sops", "SOPS"],
  ["consul", "Consul"],
  ["etcd", "etcd"],
  ["fluentd", "Fluentd"],
  ["fluent-bit", "Fluent Bit"],
  ["graylog", "Graylog"],
  ["splunk", "Splunk"],
  ["sumologic", "Sumo Logic"],
  ["backstage", "Backstage"],
  ["istio", "Istio"],
  ["linkerd", "Linkerd"],
  ["envoy", "Envoy"],
  ["traefik", "Traefik"],
  ["nginx", "NGINX"],
  ["haproxy", "HAProxy"],
  ["cilium", "Cilium"],
  ["nexus", "Nexus"],
  ["jfrog", "JFrog Artifactory"],
  ["harbor", "Harbor"],
  ["aws", "AWS"],
  ["azure", "Azure"],
  ["gcp", "Google Cloud"],
  ["vmware", "VMware"],
  ["openstack", "OpenStack"],
  ["digitalocean", "DigitalOcean"],
  ["yandex-cloud", "Yandex Cloud"],
  ["jira", "Jira"],
  ["slack", "Slack"],
  ["ms-teams", "Microsoft Teams"],
  ["trello", "Trello"],
  ["asana", "Asana"],
  ["mattermost", "Mattermost"],
  ["git", "Git"],
  ["github", "GitHub"],
  ["bitbucket", "Bitbucket"],
  ["grpc", "gRPC"],
  ["graphql", "GraphQL"],
  ["kafka", "Apache Kafka"],
  ["rabbitmq", "RabbitMQ"],
  ["redis", "Redis"],
  ["postgresql", "PostgreSQL"],
  ["mysql", "MySQL"],
  ["junit", "JUnit"],
  ["selenium", "Selenium"],
  ["cypress", "Cypress"],
  ["gatling", "Gatling"],
  ["jmeter", "JMeter"],
  ["pact", "Pact"],
];

/** The pictures are loaded on first use, so that they stay out of the page's first load. */
export async function load_icon_catalog(): Promise<readonly IconCatalogEntry[]> {
  const { ICON_PICTURES } = await import("./icon_pictures");
  return ICON_CATALOG_NAMES.map(([id, name]) => {
    const data = ICON_PICTURES[`./icons/${id}.png`];
    if (!data) throw new Error(`missing catalog picture ${id}`);
    return { id, name, data, value: data.slice(data.indexOf(",") + 1) };
  });
}
